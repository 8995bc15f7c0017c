/*
 * Turns one clock reading, one measurement snapshot and the ticked columns into a line of the
 * recording file, and the same columns into its header. Texts that may fail or hold other
 * characters pass through appendField, which puts a placeholder in their place, so a bad value
 * costs one field and not the line. Nothing is kept between calls. Record and header are built by
 * two separate lists of conditions that must stay in the same order, or names and values no longer
 * match.
 */
#include "recording/RecordLine.h"

#include <cstdlib>
#include <exception>
#include <functional>

namespace norvik {

namespace {

// Carries its own ";" because it stands for a whole field: the columns after it keep their places.
const QByteArray Unavailable = QByteArrayLiteral("---;");

// The file is single-byte text read on Windows too: only ASCII goes in as is.
void appendField(QByteArray &line, const std::function<QString()> &produce)
{
    try {
        const QString text = produce();
        // The whole text is checked before any of it is added, so a refused field leaves no
        // half-written text in front of the placeholder.
        for (QChar c : text) {
            if (c.unicode() > 0x7F) {
                line += Unavailable;
                return;
            }
        }
        line += text.toLatin1();
        line += ';';
    } catch (const std::exception &) {
        line += Unavailable;
    }
}

// The file's single-byte text cannot hold a separator outside ASCII (such
// as U+066B): the numbers are written with "," instead, rather than lost.
QChar fileSeparator(QChar decimalSeparator)
{
    return decimalSeparator.unicode() > 0x7F ? QLatin1Char(',') : decimalSeparator;
}

void appendReading(QByteArray &line, Reading reading, double value, int decimalPlaces, QChar separator)
{
    appendField(line, [&] { return ReadingText(reading, value, decimalPlaces, separator); });
}

} // namespace

QByteArray RecordReadingField(Reading reading, double value, int decimalPlaces, QChar decimalSeparator)
{
    QByteArray field;
    appendReading(field, reading, value, decimalPlaces, fileSeparator(decimalSeparator));
    return field;
}

QByteArray BuildRecordLine(const QDateTime &now, const MeasurementSnapshot &snapshot, const RecordColumns &columns,
                           std::int32_t recordNumber, int decimalPlaces, QChar decimalSeparator)
{
    const QChar separator = fileSeparator(decimalSeparator);
    QByteArray line;
    line.reserve(96);
    const QDate date = now.date();
    const QTime time = now.time();

    if (columns.Date) {
        // No zero padding here: 5 March 2026 gives "5-3-2026;", and 09:05:07.040 gives "9:5:7:40;"
        // below.
        line += QByteArray::number(date.day()) + '-' + QByteArray::number(date.month()) + '-'
            + QByteArray::number(date.year()) + ';';
    }
    if (columns.Time) {
        line += QByteArray::number(time.hour()) + ':' + QByteArray::number(time.minute()) + ':'
            + QByteArray::number(time.second()) + ':' + QByteArray::number(time.msec()) + ';';
    }
    if (columns.Iso)
        line += IsoTimestamp(now) + ';';
    if (columns.DataCnt)
        appendField(line, [&] { return QString::number(recordNumber); });
    // One flag, two fields: the header adds PK1 and PK2 under this same flag.
    if (columns.Output) {
        const auto level = [&](std::uint8_t bit) {
            return (snapshot.IoState & bit) ? QStringLiteral("HI") : QStringLiteral("LO");
        };
        appendField(line, [&] { return level(MeasurementSnapshot::Pk1Bit); });
        appendField(line, [&] { return level(MeasurementSnapshot::Pk2Bit); });
    }
    if (columns.Pos)
        appendReading(line, Reading::Position, snapshot.Position, decimalPlaces, separator);
    if (columns.Speed)
        appendReading(line, Reading::Speed, snapshot.Speed, decimalPlaces, separator);
    if (columns.Cycles)
        appendReading(line, Reading::Cycles, snapshot.Cycles, decimalPlaces, separator);

    line += "\r\n";
    return line;
}

QByteArray IsoTimestamp(const QDateTime &now)
{
    // Pads but never cuts: 7 in width 2 gives "07", and a longer number stays whole.
    const auto padded = [](int value, int width) { return QByteArray::number(value).rightJustified(width, '0'); };
    const QDate date = now.date();
    const QTime time = now.time();
    // In seconds. The sign is taken from this value and the digits from abs(), so that division
    // and remainder work on a positive number: -12600 gives 210 minutes and "-03:30". Zero gives
    // "+00:00".
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return padded(date.year(), 4) + '-' + padded(date.month(), 2) + '-' + padded(date.day(), 2) + 'T'
        + padded(time.hour(), 2) + ':' + padded(time.minute(), 2) + ':' + padded(time.second(), 2) + '.'
        + padded(time.msec(), 3) + (offset < 0 ? '-' : '+') + padded(minutes / 60, 2) + ':' + padded(minutes % 60, 2);
}

QByteArray BuildHeaderLine(const RecordColumns &columns)
{
    QByteArray line;
    const auto add = [&line](bool on, const char *name) {
        if (on)
            line += QByteArray(name) + ';';
    };
    add(columns.Date, "date");
    add(columns.Time, "time");
    add(columns.Iso, "iso");
    add(columns.DataCnt, "number");
    add(columns.Output, "PK1");
    add(columns.Output, "PK2");
    add(columns.Pos, "position");
    add(columns.Speed, "speed");
    add(columns.Cycles, "cycles");
    line += "\r\n";
    return line;
}

} // namespace norvik
