// The stamp's two clock readings, taken from the local wall clock.
#include "runtime/bound_api.h"
#include "web/timestamp.h"

namespace tavrel::web {

Text TimestampText(Opt<bool> secondsOnly) {
  SYSTEMTIME first{};
  bound::GetLocalTime(&first);
  // The seconds come from a reading of their own, a little later: across a
  // second boundary the stamp joins the earlier milliseconds to the later
  // count and so runs up to one second ahead.
  SYSTEMTIME second{};
  bound::GetLocalTime(&second);
  const LocalDateTime now{second.wYear, second.wMonth, second.wDay, second.wHour, second.wMinute, second.wSecond};
  return TimestampFromReadings(first.wMilliseconds, now, secondsOnly.value);
}

}  // namespace tavrel::web
