// The stamp from fixed clock readings: its two pieces, the ten-character form,
// readings that straddle a second, and the count after 2038.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "web/timestamp.h"

namespace tavrel::web {
namespace {

struct StampCase {
  const char* what;
  int milliseconds;
  LocalDateTime second;
  const char* full;
  const char* tenCharacters;
};

TEST(TimestampFromReadings, GivesSecondsThenThreeMillisecondDigits) {
  const StampCase cases[] = {
      {"noon in 2014", 123, {2014, 6, 1, 12, 0, 0}, "1401595200123", "1401595200"},
      {"milliseconds 0", 0, {2014, 6, 1, 12, 0, 0}, "1401595200000", "1401595200"},
      {"milliseconds 9", 9, {2014, 6, 1, 12, 0, 0}, "1401595200009", "1401595200"},
      {"milliseconds 99", 99, {2014, 6, 1, 12, 0, 0}, "1401595200099", "1401595200"},
      {"milliseconds 999", 999, {2014, 6, 1, 12, 0, 0}, "1401595200999", "1401595200"},
      {"the reference itself", 5, {1970, 1, 1, 8, 0, 0}, "0005", "0005"},
      {"one second after it", 450, {1970, 1, 1, 8, 0, 1}, "1450", "1450"},
      // Nine digits of seconds: the ten-character form takes in the first
      // milliseconds digit.
      {"count 999,999,999", 123, {2001, 9, 9, 9, 46, 39}, "999999999123", "9999999991"},
      {"first ten-digit count", 0, {2001, 9, 9, 9, 46, 40}, "1000000000000", "1000000000"},
      {"before the reference", 7, {1970, 1, 1, 7, 59, 59}, "-1007", "-1007"},
      {"a leap day", 321, {2024, 2, 29, 23, 59, 59}, "1709222399321", "1709222399"},
      {"last 32-bit count", 999, {2038, 1, 19, 11, 14, 7}, "2147483647999", "2147483647"},
      // From here on a 32-bit count would turn negative.
      {"first count past 32 bits", 0, {2038, 1, 19, 11, 14, 8}, "2147483648000", "2147483648"},
      {"year 2100", 42, {2100, 1, 1, 8, 0, 0}, "4102444800042", "4102444800"},
      {"year 2200, eleven digits", 1, {2200, 3, 1, 8, 0, 0}, "7263216000001", "7263216000"},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TimestampFromReadings(c.milliseconds, c.second, false), c.full);
    EXPECT_EQ(TimestampFromReadings(c.milliseconds, c.second, true), c.tenCharacters);
  }
}

TEST(TimestampFromReadings, JoinsEarlierMillisecondsToLaterSecondAcrossABoundary) {
  // First reading 12:00:05.998, second 12:00:06: the count of 12:00:06 with
  // 998, one second minus two milliseconds ahead of the first reading.
  const Text acrossBoundary = TimestampFromReadings(998, {2014, 6, 1, 12, 0, 6}, false);
  EXPECT_EQ(acrossBoundary, "1401595206998");
  // A stamp made just afterwards (12:00:06.002) is smaller than that one.
  const Text justAfter = TimestampFromReadings(2, {2014, 6, 1, 12, 0, 6}, false);
  EXPECT_EQ(justAfter, "1401595206002");
  EXPECT_LT(std::stoll(justAfter), std::stoll(acrossBoundary));
}

// The run time's time difference: day numbers (here counted, as automation
// dates are, from 1899-12-30) with the time of day as a fraction, in double
// precision, the difference in days times 86400 plus a small addend,
// truncated toward zero.
double RunTimeDifferenceInSeconds(const LocalDateTime& later, const LocalDateTime& earlier) {
  using namespace std::chrono;
  auto dayNumber = [](const LocalDateTime& t) {
    const sys_days day = year{t.year} / month{static_cast<unsigned>(t.month)} / std::chrono::day{static_cast<unsigned>(t.day)};
    return 25569.0 + static_cast<double>(day.time_since_epoch().count()) +
           (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  };
  return std::trunc((dayNumber(later) - dayNumber(earlier)) * 86400.0 + 5.787037037037037e-6);
}

TEST(SecondsSinceStampEpoch, EqualsTheRunTimesDayNumberDifferenceForWholeSeconds) {
  const LocalDateTime reference{1970, 1, 1, 8, 0, 0};
  // Dates spread over 1971..2037 (inside the 32-bit count), with times of
  // day that put the fraction at awkward values. (Before the reference the
  // truncation toward zero would put the run time's count one second high;
  // the stamp never reads such a clock.)
  for (int year = 1971; year <= 2037; year += 2) {
    for (int month = 1; month <= 12; month += 5) {
      for (int step = 0; step < 40; ++step) {
        const LocalDateTime t{year, month, 1 + (step * 7) % 28, (step * 5) % 24, (step * 13) % 60, (step * 29) % 60};
        ASSERT_EQ(SecondsSinceStampEpoch(t), static_cast<std::int64_t>(RunTimeDifferenceInSeconds(t, reference)))
            << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
      }
    }
  }
}

TEST(SecondsSinceStampEpoch, CountsEveryDayOfALeapAndACommonYear) {
  // Midnight to midnight is 86400 seconds on every day, through both
  // February ends and the year boundaries.
  const int daysInMonth2000[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int daysInMonth2100[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const auto& [yearNumber, days] : {std::pair{2000, daysInMonth2000}, std::pair{2100, daysInMonth2100}}) {
    std::int64_t previous = SecondsSinceStampEpoch({yearNumber - 1, 12, 31, 0, 0, 0});
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= days[m - 1]; ++d) {
        const std::int64_t current = SecondsSinceStampEpoch({yearNumber, m, d, 0, 0, 0});
        ASSERT_EQ(current - previous, 86400) << yearNumber << "-" << m << "-" << d;
        previous = current;
      }
    }
    EXPECT_EQ(SecondsSinceStampEpoch({yearNumber + 1, 1, 1, 0, 0, 0}) - previous, 86400);
  }
}

}  // namespace
}  // namespace tavrel::web
