// The delay that keeps messages flowing: its length for each unit, the
// waits that return at once, messages handled while it waits, and a quit
// message that stays queued without making the wait spin. Each case runs
// with the timer and with the queue-alone wait used when no timer exists;
// the platform failures that lead to that wait are made through the seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "runtime/bound_api.h"
#include "runtime/process_events.h"
#include "tests/message_window.h"
#include "tests/support/platform_seam.h"
#include "web/pumping_delay.h"

namespace tavrel::web {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::DrainQueue;
using testing::kTestMessageFirst;
using testing::MessageWindow;

std::int64_t MillisecondsSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

std::int64_t ProcessCpuMilliseconds() {
  FILETIME creation, exit, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
  auto ticks = [](const FILETIME& t) { return (std::int64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) / 10'000;
}

TEST(DelayDueTime, FollowsTheUnitTable) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr int kIntMax = std::numeric_limits<int>::max();
  constexpr int kIntMin = std::numeric_limits<int>::min();
  struct Case {
    const char* what;
    Opt<int> interval;
    Opt<int> unit;
    std::int64_t due;
  } const cases[] = {
      {"1000 ms, unit omitted", Given(1000), {}, -10'000'000},
      {"1 s", Given(1), Given(1), -10'000'000},
      {"2 s", Given(2), Given(1), -20'000'000},
      {"1 minute", Given(1), Given(2), -600'000'000},
      {"1 hour", Given(1), Given(3), -36'000'000'000},
      {"3 units of 7 ms", Given(3), Given(7), -210'000},
      {"interval 0", Given(0), Given(0), 0},
      {"interval omitted", {}, {}, 0},
      {"interval omitted, unit 1", {}, Given(1), 0},
      {"negative interval: an absolute time", Given(-1000), {}, 10'000'000},
      {"negative unit code", Given(5), Given(-2), 100'000},
      {"beyond 64 bits, future", Given(kIntMax), Given(kIntMax), kMin},
      {"beyond 64 bits, past", Given(kIntMin), Given(kIntMax), kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DelayDueTime(c.interval, c.unit), c.due);
  }
}

// The timer's platform calls as the delay sees them: a timer that cannot be
// created or set, and a wait on it that fails, from its first call or from a
// later one.
namespace timer_faults {

std::atomic<int> timerWaits{0};
std::atomic<int> queueWaits{0};
// The first wait on the timer that fails (counted from 1); 0: none fails.
std::atomic<int> firstFailingTimerWait{0};
// A wait on the timer that would have lasted beyond any delay of the test.
std::atomic<bool> timerWaitStuck{false};
std::atomic<HANDLE> createdTimer{nullptr};
std::atomic<int> createdTimerClosed{0};

void Reset(int firstFailingWait) {
  timerWaits = 0;
  queueWaits = 0;
  firstFailingTimerWait = firstFailingWait;
  timerWaitStuck = false;
  createdTimer = nullptr;
  createdTimerClosed = 0;
}

HANDLE WINAPI NoTimer(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HANDLE WINAPI RecordedTimer(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name) {
  HANDLE timer = bound::CreateWaitableTimerABound()(attributes, manualReset, name);
  createdTimer = timer;
  return timer;
}

BOOL WINAPI TimerNotSet(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL) {
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Waits on the timer fail from the chosen one on; a wait on the timer is cut
// at two seconds (as if it had fired), so that a timer that was never set
// cannot hold the test. Waits on the queue alone pass through.
DWORD WINAPI CountedWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  if (count == 0) {
    ++queueWaits;
    return bound::MsgWaitForMultipleObjectsBound()(count, handles, waitAll, milliseconds, wakeMask);
  }
  const int wait = ++timerWaits;
  if (firstFailingTimerWait != 0 && wait >= firstFailingTimerWait) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD bounded = std::min<DWORD>(milliseconds, 2000);
  const DWORD result = bound::MsgWaitForMultipleObjectsBound()(count, handles, waitAll, bounded, wakeMask);
  if (result != WAIT_TIMEOUT) return result;
  timerWaitStuck = true;
  return WAIT_OBJECT_0;
}

BOOL WINAPI RecordedClose(HANDLE handle) {
  if (handle != nullptr && handle == createdTimer.load()) ++createdTimerClosed;
  return bound::CloseHandleBound()(handle);
}

}  // namespace timer_faults

// Without a working timer the delay waits on the queue alone, for the same
// total time counted from its start, and its messages keep flowing.
TEST(PumpingDelayWithoutATimer, WaitsTheSameTimeOnTheQueueAlone) {
  using namespace timer_faults;
  using CreateTimerFn = decltype(&::CreateWaitableTimerA);
  using SetTimerFn = decltype(&::SetWaitableTimer);
  struct Case {
    const char* what;
    CreateTimerFn create;
    SetTimerFn set;
    int firstFailingWait;
    int timerWaits;  // the waits on the timer that the delay makes
  } const cases[] = {
      {"the timer cannot be created", &NoTimer, nullptr, 0, 0},
      {"the timer cannot be set", &RecordedTimer, &TimerNotSet, 0, 0},
      {"the wait on the timer fails at once", &RecordedTimer, nullptr, 1, 1},
      // The first wait wakes for the message, the second fails: the rest
      // of the time, not the whole time again.
      {"the wait on the timer fails after a wake for a message", &RecordedTimer, nullptr, 2, 2},
  };
  constexpr std::int64_t kDelay = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrainQueue();
    Reset(c.firstFailingWait);
    test_support::Replacement create(bound::CreateWaitableTimerAReplacement, c.create);
    test_support::Replacement set(bound::SetWaitableTimerReplacement, c.set);
    test_support::Replacement wait(bound::MsgWaitForMultipleObjectsReplacement, &CountedWait);
    test_support::Replacement close(bound::CloseHandleReplacement, &RecordedClose);
    MessageWindow window;

    const auto start = steady_clock::now();
    std::thread other([&] {
      std::this_thread::sleep_for(milliseconds(kDelay * 3 / 4));
      ::PostMessageA(window.handle(), kTestMessageFirst, 1, 0);
    });
    const bool result = PumpingDelay(Given(static_cast<int>(kDelay)), {});
    const std::int64_t elapsed = MillisecondsSince(start);
    const auto end = steady_clock::now();
    other.join();

    EXPECT_TRUE(result);
    EXPECT_GE(elapsed, kDelay - 1);
    EXPECT_LT(elapsed, kDelay + 250);
    EXPECT_FALSE(timerWaitStuck) << "waited on a timer that was never set";
    EXPECT_EQ(timerWaits, c.timerWaits);
    EXPECT_GE(queueWaits, 1) << "the queue-alone wait was not used";
    EXPECT_EQ(window.received().size(), 1u) << "the message posted during the delay";
    if (!window.received().empty()) {
      EXPECT_LT(window.received()[0].when, end);
    }
    if (c.create != &NoTimer) {
      EXPECT_NE(createdTimer.load(), nullptr);
      EXPECT_EQ(createdTimerClosed, 1) << "the timer is closed before the delay returns";
    }
  }
}

// The two ways of waiting: on the timer, and on the queue alone.
struct WaitMode {
  const char* name;
  std::function<void(Opt<int> interval, Opt<int> unit)> wait;
};
const WaitMode kWaitModes[] = {
    {"timer", [](Opt<int> interval, Opt<int> unit) { EXPECT_TRUE(PumpingDelay(interval, unit)); }},
    {"queue alone", [](Opt<int> interval, Opt<int> unit) { WaitOnQueueAlone(DelayDueTime(interval, unit)); }},
};

class PumpingDelayTest : public ::testing::Test {
 protected:
  void SetUp() override { DrainQueue(); }
  void TearDown() override {
    SetMessageHook(nullptr);
    DrainQueue();
  }
};

TEST_F(PumpingDelayTest, LastsTheTimeItsUnitGives) {
  struct Case {
    const char* what;
    Opt<int> interval;
    Opt<int> unit;
    std::int64_t milliseconds;
  } const cases[] = {
      {"1000 ms, unit omitted", Given(1000), {}, 1000},
      {"3 units of 7 ms", Given(3), Given(7), 21},
      {"2 s", Given(2), Given(1), 2000},
  };
  for (const WaitMode& mode : kWaitModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
      const auto start = steady_clock::now();
      mode.wait(c.interval, c.unit);
      const std::int64_t elapsed = MillisecondsSince(start);
      EXPECT_GE(elapsed, c.milliseconds - 1);
      EXPECT_LT(elapsed, c.milliseconds + 400);
    }
  }
}

TEST_F(PumpingDelayTest, ReturnsAtOnceWhenTheDueTimeHasPassed) {
  struct Case {
    const char* what;
    Opt<int> interval;
    Opt<int> unit;
  } const cases[] = {
      {"interval 0", Given(0), {}},
      {"interval 0 hours", Given(0), Given(3)},
      {"interval omitted", {}, {}},
      {"interval omitted, unit 1", {}, Given(1)},
      {"-1000 ms", Given(-1000), {}},
      {"-5 hours", Given(-5), Given(3)},
  };
  for (const WaitMode& mode : kWaitModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
      const auto start = steady_clock::now();
      mode.wait(c.interval, c.unit);
      EXPECT_LT(MillisecondsSince(start), 50);
    }
  }
}

std::vector<UINT>* threadMessagesSeen = nullptr;
bool RecordThreadMessages(MSG& message) {
  if (message.hwnd != nullptr || threadMessagesSeen == nullptr) return false;
  threadMessagesSeen->push_back(message.message);
  return true;
}

TEST_F(PumpingDelayTest, HandlesMessagesThatArriveDuringTheWaitAndStillLastsItsTime) {
  const DWORD thisThread = ::GetCurrentThreadId();
  for (const WaitMode& mode : kWaitModes) {
    SCOPED_TRACE(mode.name);
    MessageWindow window;
    std::vector<UINT> threadMessages;
    threadMessagesSeen = &threadMessages;
    SetMessageHook(&RecordThreadMessages);
    LRESULT sendResult = -1;

    const auto start = steady_clock::now();
    std::thread other([&] {
      std::this_thread::sleep_for(milliseconds(100));
      ::PostMessageA(window.handle(), kTestMessageFirst, 1, 0);
      ::PostThreadMessageA(thisThread, kTestMessageFirst + 1, 2, 0);
      std::this_thread::sleep_for(milliseconds(100));
      // A message sent from another thread is handled while the delay waits.
      DWORD_PTR answer = 0;
      ::SendMessageTimeoutA(window.handle(), kTestMessageFirst + 2, 3, 0, SMTO_NORMAL, 2000, &answer);
      sendResult = static_cast<LRESULT>(answer);
    });
    mode.wait(Given(600), {});
    const std::int64_t elapsed = MillisecondsSince(start);
    const auto end = steady_clock::now();
    other.join();
    threadMessagesSeen = nullptr;

    EXPECT_GE(elapsed, 599);
    EXPECT_LT(elapsed, 1000);
    ASSERT_EQ(window.received().size(), 2u);
    EXPECT_EQ(window.received()[0].message, kTestMessageFirst);
    EXPECT_EQ(window.received()[1].message, kTestMessageFirst + 2);
    for (const auto& received : window.received()) {
      EXPECT_GT(received.when, start + milliseconds(90));
      EXPECT_LT(received.when, end);
    }
    EXPECT_EQ(sendResult, 0);
    EXPECT_EQ(threadMessages, (std::vector<UINT>{kTestMessageFirst + 1}));
    SetMessageHook(nullptr);
  }
}

TEST_F(PumpingDelayTest, LeavesAQuitMessageQueuedAndWaitsWithoutSpinning) {
  const DWORD thisThread = ::GetCurrentThreadId();
  struct QuitSource {
    const char* what;
    bool postedByAnotherThread;
  } const sources[] = {{"quit posted before the delay", false}, {"quit posted by another thread during it", true}};
  for (const WaitMode& mode : kWaitModes) {
    for (const QuitSource& source : sources) {
      SCOPED_TRACE(std::string(mode.name) + ": " + source.what);
      DrainQueue();
      MessageWindow window;
      std::thread other;
      if (source.postedByAnotherThread) {
        other = std::thread([&] {
          std::this_thread::sleep_for(milliseconds(100));
          ::PostMessageA(window.handle(), kTestMessageFirst, 0, 0);
          ::PostThreadMessageA(thisThread, WM_QUIT, 7, 0);
          std::this_thread::sleep_for(milliseconds(100));
          // Arrives behind the quit message: it stays queued behind it.
          ::PostMessageA(window.handle(), kTestMessageFirst + 1, 0, 0);
        });
      } else {
        ::PostMessageA(window.handle(), kTestMessageFirst, 0, 0);
        ::PostQuitMessage(7);
      }

      const std::int64_t cpuBefore = ProcessCpuMilliseconds();
      const auto start = steady_clock::now();
      mode.wait(Given(1000), {});
      const std::int64_t elapsed = MillisecondsSince(start);
      const std::int64_t cpu = ProcessCpuMilliseconds() - cpuBefore;
      if (other.joinable()) other.join();

      EXPECT_GE(elapsed, 999);
      EXPECT_LT(elapsed, 1400);
      EXPECT_LT(cpu, 150) << "the wait kept waking for the queued quit message";
      ASSERT_EQ(window.received().size(), 1u);
      EXPECT_EQ(window.received()[0].message, kTestMessageFirst);
      MSG message;
      ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
      EXPECT_EQ(message.wParam, 7u);
    }
  }
}

}  // namespace
}  // namespace tavrel::web
