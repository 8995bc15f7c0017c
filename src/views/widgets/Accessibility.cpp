#include "views/widgets/Accessibility.h"

#include "views/widgets/Led.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QStringList>

namespace norvik {

namespace {

QString withoutAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// A window of the program: Qt gives a plain QWidget window the role "client",
// which AT-SPI shows as "filler".
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Window)
    {}
};

class LedAccessible : public QAccessibleWidget
{
public:
    explicit LedAccessible(Led *led)
        : QAccessibleWidget(led, QAccessible::Indicator)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<Led *>(widget())->status();
        s.readOnly = true;
        s.focusable = false;
        return s;
    }
};

// The measurement page's number displays.
bool isNumberDisplay(const QObject *object)
{
    static const QStringList names{QStringLiteral("LED_display"), QStringLiteral("SpeedDisplay"),
                                   QStringLiteral("CycleDisplay"), QStringLiteral("RealCntDisplay")};
    return names.contains(object->objectName());
}

class DisplayAccessible : public QAccessibleWidget
{
public:
    explicit DisplayAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<QLabel *>(widget());
        switch (t) {
        case QAccessible::Name: {
            QString caption = label->accessibleName();
            if (caption.isEmpty())
                if (const QLabel *header = CaptionOf(label))
                    caption = withoutAmpersands(header->text());
            return caption.isEmpty() ? label->text() : caption + QStringLiteral(": ") + label->text();
        }
        case QAccessible::Value:
            return label->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Qt's own interface for a drop-down list names it by its entry on Linux and
// leaves the label to a relation; ours answers with the label.
class ComboAccessible : public QAccessibleWidget
{
public:
    explicit ComboAccessible(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {}

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            if (!combo()->accessibleName().isEmpty())
                return combo()->accessibleName();
            if (const QLabel *caption = CaptionOf(combo()))
                return withoutAmpersands(caption->text());
            return combo()->currentText();
        }
        case QAccessible::Value:
            return combo()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    // The list that drops down is the one child, as in Qt's own interface.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == QAccessibleActionInterface::showMenuAction()
            || actionName == QAccessibleActionInterface::pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("norvik::Led"))
        return new LedAccessible(static_cast<Led *>(widget));
    if (className == QLatin1String("QComboBox"))
        return new ComboAccessible(static_cast<QComboBox *>(widget));
    if (className == QLatin1String("QLabel") && isNumberDisplay(object))
        return new DisplayAccessible(static_cast<QLabel *>(widget));
    // The most derived class of one of the program's own windows.
    if (widget->isWindow() && className.startsWith(QLatin1String("norvik::"))
        && className == QLatin1String(object->metaObject()->className()))
        return new WindowAccessible(widget);
    return nullptr;
}

} // namespace

QLabel *CaptionOf(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (!parent)
        return nullptr;
    for (QObject *child : parent->children())
        if (auto *label = qobject_cast<QLabel *>(child); label && label->buddy() == widget)
            return label;
    return nullptr;
}

void InstallAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace norvik
