#pragma once

#include "core/MeasurementSnapshot.h"
#include "core/ReadingText.h"
#include "recording/RecordColumns.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <cstdint>

namespace norvik {

// One record of the recording file as the bytes that go to disk, CR LF
// included: every ticked field followed by ";" in the fixed order date, time,
// iso, record number, PK1, PK2, position, speed, cycles. `now` is the one clock
// reading of this line. A decimal separator outside ASCII is written as ","
// (the file is single-byte text). A field whose text cannot be produced as
// single-byte text is written as "---;"; the date and the time always are.
// PulseCount is never recorded.
QByteArray BuildRecordLine(const QDateTime &now, const MeasurementSnapshot &snapshot, const RecordColumns &columns,
                           std::int32_t recordNumber, int decimalPlaces, QChar decimalSeparator);

// One reading's field of a record, ";" included, by the rules of the lines
// above: the reading's text, a separator outside ASCII written as ",", "---;"
// when the text is not ASCII. Whatever writes records in another shape (the
// trend's export) builds its reading fields here.
QByteArray RecordReadingField(Reading reading, double value, int decimalPlaces, QChar decimalSeparator);

// The first line of a new file (--header): the names of the ticked fields in
// the order of the line, each followed by ";", CR LF.
QByteArray BuildHeaderLine(const RecordColumns &columns);

// `now` as ISO 8601 with milliseconds and its offset from UTC:
// "2026-12-16T13:00:00.010+01:00" (never "Z", so every line reads alike).
QByteArray IsoTimestamp(const QDateTime &now);

} // namespace norvik
