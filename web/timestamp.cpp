#include "web/timestamp.h"

#include <cstdio>

#include "runtime/text_ops.h"

namespace tavrel::web {
namespace {

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian
// calendar, counted exactly in integers (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;                            // 0..399
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // 0..365
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

constexpr std::int64_t kSecondsPerDay = 86400;
// The stamp counts from 08:00 on 1970-01-01, local time.
constexpr std::int64_t kEpochTimeOfDay = 8 * 3600;

}  // namespace

std::int64_t SecondsSinceStampEpoch(const LocalDateTime& when) {
  const std::int64_t days = DaysFromCivil(when.year, when.month, when.day);
  const std::int64_t timeOfDay =
      std::int64_t{when.hour} * 3600 + std::int64_t{when.minute} * 60 + std::int64_t{when.second};
  return days * kSecondsPerDay + timeOfDay - kEpochTimeOfDay;
}

Text TimestampFromReadings(int firstReadingMilliseconds, const LocalDateTime& secondReading, bool secondsOnly) {
  // Any date the clock can give (years up to 30827) has a count of at most 12
  // digits, which "%.13g" prints as plain digits.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.13g", static_cast<double>(SecondsSinceStampEpoch(secondReading)));

  const Text milliseconds = text::IntToText(firstReadingMilliseconds);
  const int padding = 3 - text::Length(milliseconds);
  const Text stamp = Text(seconds) + Text(padding > 0 ? static_cast<std::size_t>(padding) : 0, '0') + milliseconds;
  return secondsOnly ? text::Left(stamp, 10) : stamp;
}

}  // namespace tavrel::web
