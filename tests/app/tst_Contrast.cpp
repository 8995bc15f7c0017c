// Every text of the window reads against what is behind it (WCAG AA, 4.5:1)
// under a light and a dark theme: for each of the four pages the widgets are
// walked, each text's colour and ground are taken from the palette the widget
// paints with (or the colours it paints itself), and their contrast measured.
// The lamps' rings and the edges of empty check boxes must stand out of the
// ground (3:1).
//
// NORVIK_SHOTS=<folder> also saves a picture of each page in each theme.
#include "app/TForm1.h"
#include "core/Contrast.h"
#include "support/WindowFixture.h"
#include "views/widgets/GlyphColour.h"
#include "views/widgets/Led.h"
#include "views/widgets/NavPanelHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QHash>
#include <QTest>

using namespace norvik;

namespace {

// The dark palette a desktop theme tool gives Fusion.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

QColor colour(const QWidget *w, QPalette::ColorRole role)
{
    return w->palette().color(QPalette::Active, role);
}

// What shows through behind a widget that paints no ground of its own.
QColor groundOf(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (p->autoFillBackground() || p->isWindow())
            return colour(p, p->backgroundRole());
    return {};
}

struct Text
{
    QString what;
    QColor ink;
    QList<QColor> grounds;
};

QList<Text> textsOf(QWidget *window)
{
    QList<Text> texts;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        const QString name = w->objectName();
        if (qobject_cast<NavPanelHeader *>(w)) {
            texts.append(
                {name, colour(w, QPalette::WindowText), {NavPanelHeader::GradientTop, NavPanelHeader::GradientBottom}});
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->text().isEmpty() && label->pixmap().isNull())
                texts.append({name + QStringLiteral(" \"") + label->text() + QLatin1Char('"'),
                              colour(w, w->foregroundRole()),
                              {groundOf(w)}});
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            if (!box->text().isEmpty())
                texts.append({name, colour(w, QPalette::WindowText), {groundOf(w)}});
        } else if (qobject_cast<QPushButton *>(w)) {
            if (!static_cast<QPushButton *>(w)->text().isEmpty())
                texts.append({name, colour(w, QPalette::ButtonText), {colour(w, QPalette::Button)}});
        } else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
            if (!qobject_cast<QLineEdit *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
                texts.append({name, colour(w, QPalette::Text), {colour(w, QPalette::Base)}});
        } else if (qobject_cast<QComboBox *>(w)) {
            texts.append({name, colour(w, QPalette::ButtonText), {colour(w, QPalette::Button)}});
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            if (!group->title().isEmpty())
                texts.append({name, colour(w, QPalette::WindowText), {groundOf(w)}});
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            // Each tab's ground as the style paints it (an unselected tab a
            // shade darker than the selected one): the most frequent colour
            // inside the tab.
            const QImage image = tabs->grab().toImage();
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i))
                    continue;
                const QColor ink =
                    tabs->tabTextColor(i).isValid() ? tabs->tabTextColor(i) : colour(w, QPalette::WindowText);
                QHash<QRgb, int> counts;
                const QRect inside = tabs->tabRect(i).adjusted(4, 4, -4, -4);
                for (int y = inside.top(); y <= inside.bottom(); ++y)
                    for (int x = inside.left(); x <= inside.right(); ++x)
                        ++counts[image.pixel(x, y)];
                QRgb ground = 0;
                int most = 0;
                for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                    if (it.value() > most)
                        most = it.value(), ground = it.key();
                texts.append({QStringLiteral("tab \"%1\"").arg(tabs->tabText(i)),
                              ink,
                              {colour(w, QPalette::Window), colour(w, QPalette::Button), QColor(ground)}});
            }
        }
    }
    return texts;
}

} // namespace

class tst_Contrast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextReads_data();
    void everyTextReads();
    void contrastMeasure_data();
    void contrastMeasure();
};

void tst_Contrast::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void tst_Contrast::everyTextReads_data()
{
    // clang-format off
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QPalette>("switchedTo"); // the desktop's theme changed while the program runs
    const QPalette light = QApplication::style()->standardPalette();
    QTest::newRow("light") << light << light;
    QTest::newRow("dark") << darkPalette() << darkPalette();
    QTest::newRow("light, then dark") << light << darkPalette();
    QTest::newRow("dark, then light") << darkPalette() << light;
    // clang-format on
}

void tst_Contrast::everyTextReads()
{
    QFETCH(QPalette, palette);
    QFETCH(QPalette, switchedTo);
    QApplication::setPalette(palette);
    test::WindowFixture f;
    TForm1 &window = *f.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setPalette(switchedTo);
    QVERIFY(f.waitConnected()); // the status field on green

    // The states that bring their own colours: PK1 on, PK2 off, the reset
    // button enabled, an edit marked for a number it cannot take.
    window.state().Snapshot.IoState = 0x01;
    window.DisplayTimerTimer();
    f.find<QCheckBox>("Checkbox_ResetEnable")->click();
    f.find<QLineEdit>("Edit_P1")->setText(QStringLiteral("x"));

    auto *tabs = f.find<QTabWidget>("PageControl1");
    QStringList problems;
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        if (page == 1)
            f.find<QPushButton>("Btn_SavePK")->click(); // the entry error colour
        QCoreApplication::processEvents();
        for (const Text &text : textsOf(&window)) {
            for (const QColor &ground : text.grounds) {
                const double ratio = ContrastRatio(text.ink, ground);
                if (ratio < MinimumTextContrast)
                    problems << QStringLiteral("page %1: %2: %3 on %4 is %5:1")
                                    .arg(page)
                                    .arg(text.what, text.ink.name(), ground.name())
                                    .arg(ratio, 0, 'f', 2);
            }
        }
        for (Led *led : window.findChildren<Led *>()) {
            if (!led->isVisibleTo(&window))
                continue;
            const double ratio = ContrastRatio(led->outlineColour(), groundOf(led));
            if (ratio < MinimumGraphicContrast)
                problems
                    << QStringLiteral("page %1: lamp %2's ring is %3:1").arg(page).arg(led->objectName()).arg(ratio);
        }
        // An empty check box is its box's edge alone: the edge as painted,
        // in the middle of its left side, against the ground around it.
        for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
            if (!box->isVisibleTo(&window) || box->isChecked())
                continue;
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage image = box->grab().toImage();
            const QColor edge = image.pixelColor(indicator.left(), indicator.center().y());
            const double ratio = ContrastRatio(edge, groundOf(box));
            if (ratio < MinimumGraphicContrast)
                problems << QStringLiteral("page %1: check box %2's edge %3 is %4:1")
                                .arg(page)
                                .arg(box->objectName(), edge.name())
                                .arg(ratio, 0, 'f', 2);
        }
        // The refresh button's arrows against the button.
        auto *refresh = f.find<QPushButton>("Button_Refresh");
        const QColor arrows = GlyphColour(refresh->icon().pixmap(16).toImage());
        if (const double ratio = ContrastRatio(arrows, colour(refresh, QPalette::Button));
            ratio < MinimumGraphicContrast)
            problems << QStringLiteral("refresh icon %1 is %2:1").arg(arrows.name()).arg(ratio, 0, 'f', 2);
        const QString shots = qEnvironmentVariable("NORVIK_SHOTS");
        if (!shots.isEmpty())
            window.grab().save(QDir(shots).filePath(
                QStringLiteral("main-%1-page%2.png").arg(QString::fromLatin1(QTest::currentDataTag())).arg(page)));
    }
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_Contrast::contrastMeasure_data()
{
    // clang-format off
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
    QTest::newRow("orange on the displays' blue") << QColor(255, 165, 0) << QColor(9, 59, 144) << 5.22;
    QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // clang-format on
}

void tst_Contrast::contrastMeasure()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(ContrastRatio(a, b))));
    QCOMPARE(ContrastRatio(a, b), ContrastRatio(b, a));

    // Adjusting a colour reaches the ratio on either ground, in both
    // directions, and leaves a colour that already reads alone.
    for (const QColor &ground : {QColor(53, 53, 53), QColor(239, 239, 239), QColor(9, 59, 144)}) {
        const QColor adjusted = WithContrast(a, ground);
        QVERIFY(ContrastRatio(adjusted, ground) >= MinimumTextContrast);
        if (ContrastRatio(a, ground) >= MinimumTextContrast)
            QCOMPARE(adjusted, a);
    }
    const QColor both = WithContrast(QColor(42, 130, 218), {QColor(53, 53, 53), QColor(30, 30, 30)});
    QVERIFY(ContrastRatio(both, QColor(53, 53, 53)) >= MinimumTextContrast);
    QVERIFY(ContrastRatio(both, QColor(30, 30, 30)) >= MinimumTextContrast);
}

QTEST_MAIN(tst_Contrast)
#include "tst_Contrast.moc"
