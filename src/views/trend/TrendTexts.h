#pragma once

#include "views/trend/TrendBuffer.h"

#include <QString>

namespace norvik {

// The trend window's own texts in the program's two languages (1 Polish,
// 2 English, as the language switch numbers them). They are not part of the
// window's text table: the trend window applies them itself on a switch.
enum class TrendText {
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
};

QString TrendTr(TrendText id, int language);
QString TrendValueName(TrendValue value, int language);

} // namespace norvik
