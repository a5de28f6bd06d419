// The millisecond time stamp that makes every captcha address unique: the
// whole seconds from the local date-time 1970-01-01 08:00:00 to now, then the
// milliseconds of a separate, earlier clock reading as three digits. Where the
// local zone is UTC+8 this reads as a POSIX time in milliseconds.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace tavrel::web {

// A local wall-clock date-time to the whole second.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Whole seconds from 1970-01-01 08:00:00 to `when`, both local; negative
// before it. Kept whole (not cut to 32 bits), so it stays right after 2038.
std::int64_t SecondsSinceStampEpoch(const LocalDateTime& when);

// The stamp made from two clock readings: the millisecond field (0..999) of
// the first and the date-time of the second. The full form is the seconds
// followed by the three milliseconds digits; `secondsOnly` keeps its first
// ten characters, which are the seconds alone while they have ten digits.
Text TimestampFromReadings(int firstReadingMilliseconds, const LocalDateTime& secondReading, bool secondsOnly);

// The stamp for now, from two readings of the local clock. Only the value of
// `secondsOnly` counts: an omitted argument gives the full form.
Text TimestampText(Opt<bool> secondsOnly = {});

}  // namespace tavrel::web
