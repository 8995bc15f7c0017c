/*
 * Writes a stretch of the trend buffer to a device as semicolon-separated text: one translated
 * header line, then one record per sample. The samples are rebuilt as MeasurementSnapshots and
 * pass through the recording's own BuildRecordLine, so the shared fields get their format there,
 * and the pulse counter is appended behind them. The shorter overload only chooses the starting
 * number and hands over to the longer one.
 */
#include "trend/TrendCsv.h"

#include "recording/RecordLine.h"
#include "trend/TrendTexts.h"

#include <QDateTime>
#include <QIODevice>

namespace norvik {

namespace {

// The file holds ASCII only: the header's Polish letters lose their marks.
QByteArray asciiField(const QString &text)
{
    // Decomposition splits a letter such as ę into e and a combining mark, and the filter below
    // drops the mark. ł has no decomposition, so it is replaced by hand; otherwise it would
    // vanish.
    QString folded = text.normalized(QString::NormalizationForm_D);
    folded.replace(QChar(0x0142), QLatin1Char('l')).replace(QChar(0x0141), QLatin1Char('L'));
    QByteArray out;
    for (QChar c : folded)
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char(';'))
            out += char(c.unicode());
    return out + ';';
}

} // namespace

bool WriteTrendCsv(QIODevice &out, const TrendBuffer &buffer, std::uint64_t from, std::uint64_t to,
                   std::int64_t wallAtZeroMs, int decimalPlaces, QChar decimalSeparator, int language)
{
    // Passing the clipped start makes i - from + firstNumber equal i: with 0 asked for and 500 the
    // oldest kept, the first record is numbered 500.
    return WriteTrendCsv(out, buffer, from, to, wallAtZeroMs, decimalPlaces, decimalSeparator, language,
                         std::max(from, buffer.firstIndex()));
}

bool WriteTrendCsv(QIODevice &out, const TrendBuffer &buffer, std::uint64_t from, std::uint64_t to,
                   std::int64_t wallAtZeroMs, int decimalPlaces, QChar decimalSeparator, int language,
                   std::uint64_t firstNumber)
{
    from = std::max(from, buffer.firstIndex());
    to = std::min(to, buffer.endIndex());

    QByteArray header = asciiField(TrendTr(TrendText::CsvDate, language))
        + asciiField(TrendTr(TrendText::Time, language)) + asciiField(TrendTr(TrendText::CsvNumber, language))
        + "PK1;PK2;";
    for (int v = 0; v < TrendValueCount; ++v)
        header += asciiField(TrendValueName(TrendValue(v), language));
    header += "\r\n";
    if (out.write(header) != header.size())
        return false;

    RecordColumns columns;
    columns.Date = columns.Time = columns.DataCnt = columns.Output = true;
    columns.Pos = columns.Speed = columns.Cycles = true;
    QByteArray chunk;
    for (std::uint64_t i = from; i < to; ++i) {
        MeasurementSnapshot s;
        s.IoState = buffer.ioAt(i);
        s.Position = buffer.valueAt(TrendValue::Position, i);
        s.Speed = buffer.valueAt(TrendValue::Speed, i);
        s.Cycles = buffer.valueAt(TrendValue::Cycles, i);
        s.PulseCount = buffer.valueAt(TrendValue::PulseCount, i);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(wallAtZeroMs + buffer.timeAt(i));
        // from is already clipped here, so firstNumber belongs to the first sample actually
        // written: 5000 gives 5000, 5001 and so on.
        const auto number = std::int32_t(i - from + firstNumber);
        QByteArray line = BuildRecordLine(when, s, columns, number, decimalPlaces, decimalSeparator);
        line.chop(2); // CR LF: the pulse counter comes first
        line += RecordReadingField(Reading::PulseCount, s.PulseCount, decimalPlaces, decimalSeparator);
        line += "\r\n";
        chunk += line;
        if (chunk.size() > 64 * 1024) {
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    // An empty stretch leaves just the header line and still succeeds.
    return chunk.isEmpty() || out.write(chunk) == chunk.size();
}

} // namespace norvik
