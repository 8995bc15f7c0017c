#pragma once

namespace norvik {

// The seven column boxes of the recording group, in the order of the line.
struct RecordColumns
{
    bool Date = false;
    bool Time = false;
    bool DataCnt = false; // record number
    bool Output = false;  // PK1 and PK2, two fields
    bool Pos = false;
    bool Speed = false;
    bool Cycles = false;

    bool operator==(const RecordColumns &) const = default;
};

} // namespace norvik
