#include "web/pumping_delay.h"

#include <chrono>
#include <limits>

#include "runtime/bound_api.h"
#include "runtime/process_events.h"
#include "runtime/unique_handle.h"

namespace tavrel::web {
namespace {

struct WaitableTimerTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { bound::CloseHandle(handle); }
};
using WaitableTimer = UniqueHandle<WaitableTimerTraits>;

// Keys, mouse, posted, timer, paint, sent and hot-key messages; not raw input.
constexpr DWORD kWakeMask = 0xFF;

// 100-nanosecond units.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
// From 1601-01-01 to 1970-01-01 UTC.
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

std::int64_t UnitFactor(Opt<int> interval, int unitCode) {
  switch (unitCode) {
    case 0:
      // An omitted interval is 0 whatever the factor: its due time is 0.
      return interval.supplied ? 1 : 18'000'000;
    case 1:
      return 1'000;
    case 2:
      return 60'000;
    case 3:
      return 3'600'000;
    default:
      return unitCode;
  }
}

// How long from now the due time lies, in ticks; 0 or less when it has passed.
std::int64_t TicksUntil(std::int64_t dueTime) {
  if (dueTime < 0) return dueTime == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -dueTime;
  const std::int64_t now =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count() + kTicksFrom1601To1970;
  return dueTime - now;
}

// Waits `total` ticks, counted from `start`, on the thread's queue alone.
// Only messages that arrive after the last look at the queue wake the wait,
// so a quit message left in the queue does not keep waking it.
void WaitOnQueueFor(std::int64_t total, std::chrono::steady_clock::time_point start) {
  for (;;) {
    const std::int64_t elapsed = std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t remaining = total - elapsed;
    if (remaining <= 0) return;
    const std::int64_t milliseconds = (remaining + 9'999) / 10'000;
    const DWORD timeout = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
    const DWORD result = bound::MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, kWakeMask);
    if (result == WAIT_OBJECT_0) {
      ProcessPendingMessages();
    } else if (result != WAIT_TIMEOUT) {
      return;  // No wait works on this thread at all.
    }
  }
}

}  // namespace

std::int64_t DelayDueTime(Opt<int> interval, Opt<int> unitCode) {
  const double due = static_cast<double>(interval.value) * static_cast<double>(UnitFactor(interval, unitCode.value)) * -10'000.0;
  // 2^63: converting a double at or beyond it (either sign) is undefined.
  constexpr double kLimit = 9'223'372'036'854'775'808.0;
  if (due >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (due < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(due);
}

void WaitOnQueueAlone(std::int64_t dueTime) { WaitOnQueueFor(TicksUntil(dueTime), std::chrono::steady_clock::now()); }

bool PumpingDelay(Opt<int> interval, Opt<int> unitCode) {
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t dueTime = DelayDueTime(interval, unitCode);
  // The whole wait, as seen at the start, for a wait without a timer.
  const std::int64_t total = TicksUntil(dueTime);

  WaitableTimer timer(bound::CreateWaitableTimerA(nullptr, FALSE, nullptr));
  LARGE_INTEGER due{};
  due.QuadPart = dueTime;
  // Without a timer that is set, a wait on it would fail at once every time:
  // the delay then waits the same time on the queue alone.
  if (!timer || !bound::SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
    WaitOnQueueFor(total, start);
    return true;
  }

  HANDLE handles[] = {timer.get()};
  for (;;) {
    // Wakes when the timer fires, or for messages that arrived since the
    // thread last looked at its queue.
    const DWORD result = bound::MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, kWakeMask);
    if (result == WAIT_OBJECT_0) break;
    if (result == WAIT_FAILED) {
      WaitOnQueueFor(total, start);
      break;
    }
    ProcessPendingMessages();
  }
  return true;
}

}  // namespace tavrel::web
