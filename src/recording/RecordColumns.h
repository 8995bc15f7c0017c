#pragma once

namespace norvik {

// The seven column boxes of the recording group, in the order of the line.
// Built by name (RecordColumns{.Pos = true}, ProgramOptions::recordColumns),
// never by position: a field added or moved must not shift the others.
struct RecordColumns
{
    bool Date = false;
    bool Time = false;
    bool DataCnt = false; // record number
    bool Output = false; // PK1 and PK2, two fields
    bool Pos = false;
    bool Speed = false;
    bool Cycles = false;
    // Command line only (the window's columns stay the seven above): local
    // date and time in ISO 8601 with milliseconds and the UTC offset,
    // written right after the time column.
    bool Iso = false;

    bool operator==(const RecordColumns &) const = default;
};

} // namespace norvik
