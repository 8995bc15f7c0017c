#pragma once

#include "trend/TrendBuffer.h"

#include <QString>
#include <cstdint>

namespace norvik {

// The trend window's own texts in the program's two languages (1 Polish,
// 2 English, as the language switch numbers them). They are not part of the
// window's text table: the trend window applies them itself on a switch.
enum class TrendText
{
    MenuEntry,
    WindowTitle,
    SpanOneMinute,
    SpanTenMinutes,
    SpanOneHour,
    SpanAll,
    Pause,
    Resume,
    OtherValues,
    ExportPng,
    ExportCsv,
    Time,
    NoData,
    CannotWrite, // %1: the file, %2: the reason
    PngFilter,
    CsvFilter,
    CsvDate,
    CsvNumber,
    Live,
    ZoomToSelection,
    FixedAxis,
    AxisFrom,
    AxisTo,
    ShownStats, // %1: the value's name, %2 min, %3 max, %4 mean
    SelectionStats, // the same for the selected range
    NoStats, // %1: the value's name
    BandOn,
    BandSwitching,
    PlotName, // %1: the chosen value's name
    Summary, // %1: the span, %2 last value, %3 min, %4 max
    ExportSpan, // %1: the span
    OffScale, // values beyond the fixed axis
    AxisFixedCaption, // %1 from, %2 to
    AxisFittedCaption,
    DisplaySettings, // %1 DP, %2 OFFS, %3 DIV
    SelectionCaption, // %1 from, %2 to (clock times)
    SettingsChanged, // %1: the codes of what changed
    Close,
    AxisLimitsRefused, // %1, %2: the limits the axis keeps
    CursorReading, // the name of the cursor's readout
    Statistics, // the name of the statistics under the plot
};

QString TrendTr(TrendText id, int language);
QString TrendValueName(TrendValue value, int language);
// A span of time as people say it: "45 s", "10 min", "2 min 30 s", "1 h".
QString TrendSpanText(std::int64_t ms, int language);
// The speed's unit as the settings page lists it (0 per second, 1 per minute,
// 2 per hour); empty for an unknown entry.
QString SpeedUnitText(int index, int language);

} // namespace norvik
