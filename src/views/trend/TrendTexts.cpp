/*
 * Turns a text or value identifier into the words the trend window shows, in Polish or English.
 * Both lookups are plain switches that keep no state and end in pick, or in a fixed literal where
 * the two languages agree. The caller passes the language on each call and fills in the %1 and %2
 * that a text may hold.
 */
#include "views/trend/TrendTexts.h"

namespace norvik {

namespace {
// Language 2 gives the English text and any other number the Polish one, so an unknown language
// still yields a text. The literals are decoded as UTF-8, which the Polish letters need: this
// source must stay saved in that encoding.
QString pick(int language, const char *polish, const char *english)
{
    return QString::fromUtf8(language == 2 ? english : polish);
}
} // namespace

QString TrendTr(TrendText id, int language)
{
    switch (id) {
    case TrendText::MenuEntry:
        return pick(language, "Wykres", "Trend");
    case TrendText::WindowTitle:
        return pick(language, "Wykres", "Trend");
    case TrendText::SpanOneMinute:
        return QStringLiteral("1 min");
    case TrendText::SpanTenMinutes:
        return QStringLiteral("10 min");
    case TrendText::SpanOneHour:
        return QStringLiteral("1 h");
    case TrendText::SpanAll:
        return pick(language, "Wszystko od otwarcia", "All since opened");
    case TrendText::Pause:
        return pick(language, "Pauza", "Pause");
    case TrendText::Resume:
        return pick(language, "Wznów", "Resume");
    case TrendText::OtherValues:
        return pick(language, "Pozostałe wartości", "Other values");
    case TrendText::ExportPng:
        return pick(language, "Zapisz PNG...", "Save PNG...");
    case TrendText::ExportCsv:
        return pick(language, "Zapisz CSV...", "Save CSV...");
    case TrendText::Time:
        return pick(language, "Czas", "Time");
    case TrendText::NoData:
        return pick(language, "Brak pomiarów", "No measurements");
    case TrendText::CannotWrite:
        return pick(language, "Nie można zapisać pliku %1: %2", "Cannot write the file %1: %2");
    case TrendText::PngFilter:
        return pick(language, "Obraz PNG (*.png)", "PNG image (*.png)");
    case TrendText::CsvFilter:
        return pick(language, "Plik CSV (*.csv)", "CSV file (*.csv)");
    case TrendText::CsvDate:
        return pick(language, "Data", "Date");
    case TrendText::CsvNumber:
        return pick(language, "Nr", "No.");
    }
    // Reached only by an id outside the cases above: the caller gets a null string.
    return {};
}

QString TrendValueName(TrendValue value, int language)
{
    switch (value) {
    case TrendValue::Position:
        return pick(language, "Pozycja", "Position");
    case TrendValue::Speed:
        return pick(language, "Prędkość", "Speed");
    case TrendValue::Cycles:
        return pick(language, "Licznik cykli", "Cycle counter");
    case TrendValue::PulseCount:
        return pick(language, "Licznik impulsów", "Pulse counter");
    }
    return {};
}

} // namespace norvik
