#pragma once

#include "core/MeasurementSnapshot.h"

#include <QDateTime>
#include <cstdint>

namespace norvik {

// One record as the recorder built it: its number (the file's "Lp."), the one
// clock reading of its line and every value of the report it was taken from,
// whatever columns the file shows. Whatever else receives the records (a
// broker, a second file) takes them from here, so it never disagrees with the
// record file.
struct Record
{
    std::int32_t Number = 0;
    QDateTime Time;
    MeasurementSnapshot Values;
};

} // namespace norvik
