#pragma once

#include "core/MeasurementSnapshot.h"

#include <QString>
#include <cstdint>

namespace norvik {

// The values the window's units share. TForm1 owns the one instance and hands
// it to each unit; everything here is touched on the GUI thread only.
struct AppState
{
    MeasurementSnapshot Snapshot;
    // 1 while measurement reports arrive; cleared whenever the link shows the
    // disconnected state. FormCreate sets it to 1.
    std::uint8_t MeasurementsFlowing = 0;
    // Decimals of the position, speed, P1, P2 and OFFS (0..4); set only when a
    // configuration report is applied.
    std::uint8_t DecimalPlaces = 0;
    // Raised every 51 display ticks, lowered when the record file is closed.
    std::uint8_t RecordFileCloseRequest = 0;
    // Full path of config.ini beside the executable; set by FormCreate.
    QString SettingsPath;
    // The regional decimal separator every format and parse uses.
    QChar DecimalSeparator = QLatin1Char('.');
};

} // namespace norvik
