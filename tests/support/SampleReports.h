#pragma once

#include "device/Messages.h"

namespace norvik::test {

// A configuration report with every field away from its default, all in range.
inline ConfigurationReport midConfigurationReport()
{
    ConfigurationReport r;
    r.Version = 101;
    r.LED = 3;
    r.BEP = 1;
    r.RS2 = 7;
    r.RS1 = 2;
    r.DP = 1;
    r.FILT = 15;
    r.MEM = 1;
    r.IN = 1;
    r.CLR = 1;
    r.PMOD = 1;
    r.SPD = 1;
    r.DISP = 1;
    r.P1 = 12.5f;
    r.P2 = -3.25f;
    r.PtIn = 0.5f;
    r.DIV = 10;
    r.OFFS = 2.5f;
    return r;
}

} // namespace norvik::test
