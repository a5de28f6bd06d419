// The stamp for now, against readings of the local clock taken around it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runtime/text_ops.h"
#include "web/timestamp.h"

namespace tavrel::web {
namespace {

std::int64_t SecondsOf(const SYSTEMTIME& t) {
  return SecondsSinceStampEpoch({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

TEST(TimestampText, CountsTheLocalClocksSecondsAndMilliseconds) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SYSTEMTIME before{}, after{};
    ::GetLocalTime(&before);
    const Text full = TimestampText();
    const Text omittedFlagWithValue = TimestampText(Opt<bool>{true, false});
    const Text tenCharacters = TimestampText(Given(true));
    ::GetLocalTime(&after);

    // Thirteen digits for as long as this test will be run (until 2286).
    ASSERT_EQ(full.size(), 13u) << full;
    ASSERT_EQ(full.find_first_not_of("0123456789"), std::string::npos) << full;
    const std::int64_t seconds = std::stoll(full.substr(0, 10));
    const int milliseconds = std::stoi(full.substr(10));
    EXPECT_GE(seconds, SecondsOf(before));
    EXPECT_LE(seconds, SecondsOf(after));
    // Only the value counts, never the supplied flag.
    EXPECT_EQ(omittedFlagWithValue.size(), 10u);
    EXPECT_EQ(tenCharacters.size(), 10u);
    const std::int64_t tenSeconds = std::stoll(tenCharacters);
    EXPECT_GE(tenSeconds, seconds);
    EXPECT_LE(tenSeconds, SecondsOf(after));
    if (SecondsOf(before) == SecondsOf(after)) {
      // No second boundary: the milliseconds lie between the two readings.
      EXPECT_GE(milliseconds, before.wMilliseconds);
      EXPECT_LE(milliseconds, after.wMilliseconds);
    }
    ::Sleep(7);
  }
}

}  // namespace
}  // namespace tavrel::web
