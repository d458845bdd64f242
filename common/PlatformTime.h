#pragma once

// The time call whose spelling differs between POSIX and Windows;
// PlatformTimePosix.cpp or PlatformTimeWindows.cpp, as CMake picks.

#include <ctime>

namespace vantrel {

// `seconds` since the epoch as a UTC calendar time (gmtime_r, gmtime_s),
// safe to call from several threads at once.
std::tm UtcCalendarTime(std::time_t seconds);

}  // namespace vantrel
