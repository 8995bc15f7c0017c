#pragma once

namespace norvik {

// Makes screen readers meet the trend as a window (not a filler) holding a
// chart; the chart's name and text summary are its accessible name and
// description, which the window keeps up to date. Safe to call repeatedly.
void InstallTrendAccessibility();

} // namespace norvik
