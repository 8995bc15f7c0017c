#include "views/widgets/Accessibility.h"

#include "views/widgets/Led.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFocusFrame>
#include <QMenu>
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
// A control hidden for good (the device list kept for the program's own
// use) is left out of the window's tree.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Window)
    {}

    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> out;
        for (QObject *o : widget()->children())
            if (auto *w = qobject_cast<QWidget *>(o);
                w && !w->isWindow() && !w->isHidden() && !qobject_cast<QFocusFrame *>(w) && !qobject_cast<QMenu *>(w))
                out.append(w);
        return out;
    }
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(shownChildren().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }
};

// A lamp reads as a check box that cannot be changed: a screen reader says
// its name and "checked" or "not checked" (an indicator is "unknown" to it).
class LedAccessible : public QAccessibleWidget
{
public:
    explicit LedAccessible(Led *led)
        : QAccessibleWidget(led, QAccessible::CheckBox)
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

// The letters beside the input lamps (A, B, RST) name their lamps: tied to
// the lamp as its label and silent themselves, so each is read once.
bool isLampCaption(const QObject *object)
{
    static const QStringList names{QStringLiteral("Label5"), QStringLiteral("Label6"), QStringLiteral("Label30")};
    return names.contains(object->objectName());
}

class LampCaptionAccessible : public QAccessibleWidget
{
public:
    explicit LampCaptionAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QString() : QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto out = QAccessibleWidget::relations(match);
        QWidget *lamp = static_cast<QLabel *>(widget())->buddy();
        if (lamp && (match & QAccessible::Labelled))
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(lamp))
                out.append({iface, QAccessible::Labelled});
        return out;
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
// leaves the label to a relation; Qt's AT-SPI bridge gives a screen reader no
// value of a drop-down list either. Ours answers with both: "label: entry",
// a new name on every change of the entry.
class ComboAccessible : public QAccessibleWidget
{
public:
    explicit ComboAccessible(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] {
            QAccessibleEvent event(combo, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        });
    }

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            QString label = combo()->accessibleName();
            if (label.isEmpty())
                if (const QLabel *caption = CaptionOf(combo()))
                    label = withoutAmpersands(caption->text()).trimmed();
            if (label.endsWith(QLatin1Char(':')))
                label.chop(1);
            const QString entry = combo()->currentText();
            if (label.isEmpty())
                return entry;
            return entry.isEmpty() ? label : label + QStringLiteral(": ") + entry;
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
    if (className == QLatin1String("QLabel") && isLampCaption(object))
        return new LampCaptionAccessible(static_cast<QLabel *>(widget));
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
