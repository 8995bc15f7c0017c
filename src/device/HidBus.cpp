/*
 * Posts the first device notice through a zero timer, so listeners can connect beforehand.
 */
#include "device/HidBus.h"

#include <QTimer>

namespace norvik {

HidBus::HidBus(QObject *parent)
    : QObject(parent)
{
    QTimer::singleShot(0, this, &HidBus::deviceChange);
}

HidBus::~HidBus() = default;

} // namespace norvik

#include "moc_HidBus.cpp"
