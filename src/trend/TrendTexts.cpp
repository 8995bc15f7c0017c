/*
 * Supplies the trend's wording in Polish or English, chosen anew on every call from the language
 * number passed in; nothing is cached, so a language switch takes effect once the caller asks
 * again. Fixed texts and value names are looked up by enum, and texts that differ between the
 * languages go through one helper. Time spans are composed from their hours, minutes and seconds,
 * and speed units are looked up by list index.
 */
#include "trend/TrendTexts.h"

#include <QStringList>
#include <algorithm>

namespace norvik {

namespace {
// Any number other than 2 gives Polish, so an unknown language still yields a text. The literals
// hold letters outside ASCII and must reach fromUtf8 as UTF-8, or the Polish marks come out
// garbled.
QString pick(int language, const char *polish, const char *english)
{
    return QString::fromUtf8(language == 2 ? english : polish);
}
} // namespace

// Placeholders such as %1 are returned unfilled; the caller supplies them with arg(). The switch
// has no default, so a compiler that checks enum switches can report a new TrendText left without
// a case.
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
        return pick(language, "Wszystko", "All");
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
        // Also the heading of the time column in the CSV export, where a semicolon or a character
        // outside ASCII would not survive.
        return pick(language, "Czas", "Time");
    case TrendText::NoData:
        return pick(language, "Brak pomiarów", "No measurements");
    case TrendText::CannotWrite:
        // QString::arg fills placeholders by number, not by position, so a translation may reorder
        // them but has to keep the same set in both languages.
        return pick(language, "Nie można zapisać pliku %1: %2", "Cannot write the file %1: %2");
    case TrendText::PngFilter:
        return pick(language, "Obraz PNG (*.png)", "PNG image (*.png)");
    case TrendText::CsvFilter:
        return pick(language, "Plik CSV (*.csv)", "CSV file (*.csv)");
    case TrendText::CsvDate:
        return pick(language, "Data", "Date");
    case TrendText::CsvNumber:
        return pick(language, "Nr", "No.");
    case TrendText::Live:
        return pick(language, "Na żywo", "Live");
    case TrendText::ZoomToSelection:
        return pick(language, "Powiększ zaznaczenie", "Zoom to selection");
    case TrendText::FixedAxis:
        return pick(language, "Stała oś Y", "Fixed Y axis");
    case TrendText::AxisFrom:
        return pick(language, "od", "from");
    case TrendText::AxisTo:
        return pick(language, "do", "to");
    case TrendText::ShownStats:
        return pick(language, "Widoczne - %1: min %2, maks %3, średnia %4", "Shown - %1: min %2, max %3, mean %4");
    case TrendText::SelectionStats:
        return pick(language, "Zaznaczone - %1: min %2, maks %3, średnia %4", "Selected - %1: min %2, max %3, mean %4");
    case TrendText::NoStats:
        return pick(language, "%1: brak pomiarów", "%1: no measurements");
    case TrendText::BandOn:
        return pick(language, "załączony", "on");
    case TrendText::BandSwitching:
        return pick(language, "załączany i wyłączany", "switching on and off");
    case TrendText::PlotName:
        return pick(language, "Wykres: %1", "Trend: %1");
    case TrendText::Summary:
        return pick(language, "Zakres %1. Ostatnia wartość %2, min %3, maks %4.",
                    "Span %1. Last value %2, min %3, max %4.");
    case TrendText::ExportSpan:
        return pick(language, "Zakres: %1", "Span: %1");
    case TrendText::OffScale:
        return pick(language, "Wartości poza osią Y: zaznaczone czerwonym paskiem na jej krawędzi",
                    "Values off the Y axis: marked by a red strip at its edge");
    case TrendText::AxisFixedCaption:
        return pick(language, "Stała oś Y: od %1 do %2", "Fixed Y axis: from %1 to %2");
    case TrendText::AxisFittedCaption:
        return pick(language, "Oś Y dopasowana do pomiarów", "Y axis fitted to the measurements");
    case TrendText::DisplaySettings:
        return pick(language, "DP %1, OFFS %2, DIV %3", "DP %1, OFFS %2, DIV %3");
    case TrendText::SelectionCaption:
        return pick(language, "Niebieskie tło: zaznaczony zakres %1 \u2013 %2",
                    "Blue background: the selected range %1 \u2013 %2");
    case TrendText::SettingsChanged:
        return pick(language, "Zmiana nastaw: %1", "Settings changed: %1");
    case TrendText::Close:
        return pick(language, "Zamknij", "Close");
    case TrendText::AxisLimitsRefused:
        // The quoted words repeat the AxisFrom and AxisTo texts; change them together, or the
        // message names labels that differ from those texts.
        return pick(language, "Wartość \"od\" musi być mniejsza niż \"do\": oś Y zostaje od %1 do %2",
                    "\"From\" must be less than \"to\": the Y axis stays from %1 to %2");
    case TrendText::CursorReading:
        return pick(language, "Odczyt kursora", "Cursor reading");
    case TrendText::Statistics:
        return pick(language, "Statystyka", "Statistics");
    }
    // Reached only by a value outside the enum, which gives an empty text.
    return {};
}

// The CSV header uses these names too, folded to ASCII: "Prędkość" becomes "Predkosc" there.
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

QString TrendSpanText(std::int64_t ms, int language)
{
    Q_UNUSED(language); // the units read the same in both languages
    // Negative spans count as zero, and rounding to whole seconds comes before the split, so 59600
    // ms becomes 60 seconds and reads "1 min", never "60 s".
    const std::int64_t seconds = (std::max<std::int64_t>(0, ms) + 500) / 1000;
    // % and / bind equally and run left to right: 3750 seconds give 1 h, then 3750 % 3600 = 150
    // and 150 / 60 = 2 min, and 30 s remain.
    const std::int64_t h = seconds / 3600, min = seconds % 3600 / 60, s = seconds % 60;
    QStringList parts;
    // Zero parts are left out, even in the middle: 3605 seconds read "1 h 5 s".
    if (h)
        parts << QStringLiteral("%1 h").arg(h);
    if (min)
        parts << QStringLiteral("%1 min").arg(min);
    // With no hours or minutes the seconds are written even when zero, so the result is never
    // empty: 400 ms gives "0 s".
    if (s || parts.isEmpty())
        parts << QStringLiteral("%1 s").arg(s);
    return parts.join(QLatin1Char(' '));
}

QString SpeedUnitText(int index, int language)
{
    switch (index) {
    case 0:
        return QStringLiteral("X/Sek");
    case 1:
        return QStringLiteral("X/Min");
    case 2:
        return pick(language, "X/Godz", "X/Hour");
    }
    // Covers -1, the value TrendSettings holds while the unit is unknown.
    return {};
}

} // namespace norvik
