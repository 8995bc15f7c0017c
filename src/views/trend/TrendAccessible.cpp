/*
 * Registers an accessibility factory with Qt that recognises the trend widgets by class name and
 * gives each its role.
 */
#include "views/trend/TrendAccessible.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace norvik {

namespace {

QAccessibleInterface *trendFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Qt passes the meta-object's class name, so the namespace belongs in it.
    if (className == QLatin1String("norvik::TrendWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("norvik::TrendPlot"))
        return new QAccessibleWidget(widget, QAccessible::Chart);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallTrendAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(trendFactory); });
}

} // namespace norvik
