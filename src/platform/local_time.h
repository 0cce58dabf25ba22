// The host's wall clock in the user's time zone (the date and time system values read it).
#pragma once

#include <cstdint>

namespace talven {

struct LocalTime {
  int32_t year = 0;         // e.g. 2026
  int32_t month = 0;        // 1..12
  int32_t day = 0;          // 1..31
  int32_t weekday = 0;      // 0 Sunday .. 6 Saturday
  int32_t hour = 0;         // 0..23
  int32_t minute = 0;       // 0..59
  int32_t second = 0;       // 0..60
  int32_t millisecond = 0;  // 0..999
};

// The current local date and time. Thread-safe.
LocalTime LocalTimeNow();

}  // namespace talven
