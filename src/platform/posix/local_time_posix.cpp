/*
 * Takes one reading of the system clock and splits it into local calendar fields, so the
 * milliseconds belong to the same instant as the seconds.
 */
#include <chrono>
#include <ctime>

#include "platform/local_time.h"

namespace talven {

LocalTime LocalTimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalTime local;
  // tm counts years from 1900 and months from 0: 125 becomes 2025, and month 0 becomes 1.
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.weekday = tm.tm_wday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.millisecond =
      static_cast<int32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return local;
}

}  // namespace talven
