// Every label, check box, button and header of the window, in both languages,
// measured with the metrics of its own font against its control: the text
// fits the control at its designed size and touches no neighbour.
//
// NORVIK_SHOTS=<folder> also saves a picture of each page in each language.
#include "app/Application.h"
#include "app/TForm1.h"
#include "support/WindowFixture.h"

#include <QFocusFrame>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

using namespace norvik;
using norvik::test::WindowFixture;

namespace {

constexpr int TextGap = 2; // px between a text and its neighbour, at least

// Where the text of a control is painted, in the control's own coordinates,
// and the room it has there. An empty room: nothing to measure.
struct Ink
{
    QRect ink;
    QRect room;
};

QString textOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->pixmap().isNull() ? l->text() : QString();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    return QString();
}

Ink inkOf(QWidget *w)
{
    const QString text = textOf(w);
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(w->font());
    const QSize textSize(fm.horizontalAdvance(QString(text).remove(QLatin1Char('&'))), fm.height());
    QStyle *style = w->style();

    if (auto *l = qobject_cast<QLabel *>(w)) {
        const int m = l->margin();
        const QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        return {QStyle::alignedRect(l->layoutDirection(), QStyle::visualAlignment(l->layoutDirection(), l->alignment()),
                                    textSize, room),
                room};
    }
    if (auto *c = qobject_cast<QCheckBox *>(w)) {
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c);
        const int spacing = style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
        const int top = (c->height() - textSize.height()) / 2;
        return {QRect(0, top, indicator + spacing + textSize.width(), textSize.height()), c->rect()};
    }
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        QSize needed = textSize;
        if (!b->icon().isNull())
            needed.rwidth() += b->iconSize().width() + 4;
        return {QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, needed, room), room};
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        // The title sits in the frame's top line, clear of its corners.
        const QRect room = g->rect().adjusted(8, 0, -8, 0);
        return {QRect(room.left(), 0, textSize.width(), textSize.height()), room};
    }
    return {};
}

// Inside the parent's frame, for a label, check box or button that is a
// child of a group box or a framed panel.
QRect innerRect(const QWidget *parent)
{
    if (qobject_cast<const QGroupBox *>(parent))
        return parent->rect().adjusted(1, 1, -1, -1);
    return parent->contentsRect();
}

QStringList problemsUnder(QWidget *root)
{
    QStringList problems;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root->window()) || qobject_cast<QTabWidget *>(w))
            continue;
        const Ink ink = inkOf(w);
        if (ink.room.isNull())
            continue;
        const QString name = w->objectName() + QStringLiteral(" \"") + textOf(w) + QLatin1Char('"');
        if (!ink.room.contains(ink.ink))
            problems << QStringLiteral("%1 is clipped: needs %2 x %3, has %4 x %5")
                            .arg(name)
                            .arg(ink.ink.width())
                            .arg(ink.ink.height())
                            .arg(ink.room.width())
                            .arg(ink.room.height());
        QWidget *parent = w->parentWidget();
        if (!parent || w == root || qobject_cast<QGroupBox *>(w))
            continue;
        const QRect placed = ink.ink.translated(w->pos());
        if (!innerRect(parent).contains(placed))
            problems << QStringLiteral("%1 runs over the edge of %2").arg(name, parent->objectName());
        for (QObject *o : parent->children()) {
            auto *other = qobject_cast<QWidget *>(o);
            // The focus frame is drawn around the focused control, not beside it.
            if (!other || other == w || !other->isVisibleTo(root->window()) || other->isWindow()
                || qobject_cast<QFocusFrame *>(other))
                continue;
            // A neighbour with text is where its text is; any other, its whole box.
            const Ink otherInk = inkOf(other);
            const QRect taken = otherInk.room.isNull() || qobject_cast<QGroupBox *>(other)
                ? other->geometry()
                : otherInk.ink.translated(other->pos());
            // Two pixels between them at least: a text that ends where its
            // field begins reads as run together.
            if (placed.adjusted(-TextGap, 0, TextGap, 0).intersects(taken))
                problems << QStringLiteral("%1 touches %2").arg(name, other->objectName());
        }
    }
    return problems;
}

} // namespace

class tst_TextFit : public QObject
{
    Q_OBJECT
private slots:
    // The font stand-ins the program installs at start.
    void initTestCase() { Application::installFontSubstitutes(); }
    void everyTextFits_data();
    void everyTextFits();
};

void tst_TextFit::everyTextFits_data()
{
    // clang-format off
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("switched"); // started in the other language, then switched
    QTest::addColumn<int>("page");      // -1: the top bar
    for (bool switched : {false, true}) {
        for (int language : {0, 1}) {
            const char *lang = language == 0 ? "Polski" : "English";
            const char *how = switched ? "switched to" : "started in";
            QTest::addRow("%s %s, top bar", how, lang) << language << switched << -1;
            for (int page = 0; page < 4; ++page)
                QTest::addRow("%s %s, page %d", how, lang, page) << language << switched << page;
        }
    }
    // clang-format on
}

void tst_TextFit::everyTextFits()
{
    QFETCH(int, language);
    QFETCH(bool, switched);
    QFETCH(int, page);
    WindowFixture::Options o;
    o.plugCounter = false;
    o.configIni = QStringLiteral("[Options]\r\nLanguage=%1\r\n").arg(switched ? 1 - language : language);
    WindowFixture f(o);
    auto *tabs = f.find<QTabWidget>("PageControl1");
    tabs->setCurrentIndex(qMax(page, 0));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (switched) {
        // As the selector does it: texts narrower or wider than before.
        f.find<QComboBox>("siLangCombo1")->setCurrentIndex(language);
        f.window->siLangCombo1Change();
    }
    // Labels sized to their text follow through posted layout requests.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    QStringList problems;
    if (page < 0) {
        problems << problemsUnder(f.find<QWidget>("GroupBox1")) << problemsUnder(f.find<QWidget>("GroupBox2"));
    } else {
        problems << problemsUnder(tabs->widget(page));
    }
    if (const QString shots = qEnvironmentVariable("NORVIK_SHOTS"); !shots.isEmpty() && page >= 0)
        f.window->grab().save(QDir(shots).filePath(
            QStringLiteral("page%1-lang%2%3.png").arg(page).arg(language).arg(switched ? "-switched" : "")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_TextFit)
#include "tst_TextFit.moc"
