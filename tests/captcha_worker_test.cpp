// The captcha worker's busy flag, in this process: of many workers that
// start at the same moment, at most one fetches. The fetch is made cheap and
// countable through the platform seam (the internet session cannot be opened,
// so the body is empty), the notice goes nowhere and is counted, and the
// worker's one-second wait is cut short so that many rounds fit in a few
// seconds. code.png goes beside this executable, in a directory of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/captcha_worker.h"
#include "runtime/bound_api.h"
#include "tests/support/platform_seam.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr LONGLONG kOneSecond = -10'000'000;  // the due time of the worker's wait
constexpr LONGLONG kShortWait = -10'000;      // 1 ms in its place
constexpr int kWorkers = 8;

std::atomic<int> sessionsOpened{0};
std::atomic<int> notices{0};
std::atomic<int> oneSecondWaits{0};
std::atomic<int> otherWaits{0};
// In the current round: the workers that have returned, and those in the
// wait after the notice.
std::atomic<int> returned{0};
std::atomic<int> waiting{0};

HINTERNET WINAPI NoSession(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD) {
  ++sessionsOpened;
  ::SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
  return nullptr;
}

LRESULT WINAPI CountNotice(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 0x8075 && wParam == 99 && lParam == 99) ++notices;
  return 0;
}

// The worker's wait begins only once every other worker of the round has
// returned (at most five seconds), so that each of them met the flag while
// it was held, however the threads were scheduled; then it lasts 1 ms.
BOOL WINAPI ShortenedWait(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine, LPVOID argument,
                          BOOL resume) {
  LARGE_INTEGER shortened = *due;
  if (due->QuadPart == kOneSecond) {
    ++oneSecondWaits;
    ++waiting;
    const auto giveUp = steady_clock::now() + std::chrono::seconds(5);
    while (returned.load() + waiting.load() < kWorkers && steady_clock::now() < giveUp) std::this_thread::yield();
    shortened.QuadPart = kShortWait;
  } else {
    ++otherWaits;
  }
  return tavrel::bound::SetWaitableTimerBound()(timer, &shortened, period, routine, argument, resume);
}

std::string ReadAll(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  ::CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// Workers that call FetchCaptcha together, round after round: each round
// they spin until it is let go, so that all of them reach the flag within a
// moment, and the round ends when every one of them has returned.
class WorkersTogether {
 public:
  WorkersTogether() {
    for (int i = 0; i < kWorkers; ++i) {
      threads_.emplace_back([this, i] { Work(i); });
    }
  }
  WorkersTogether(const WorkersTogether&) = delete;
  WorkersTogether& operator=(const WorkersTogether&) = delete;
  ~WorkersTogether() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

  // Lets one round go and waits (at most ten seconds) until it is over.
  bool RunRound() {
    returned = 0;
    waiting = 0;
    ++round_;
    const auto giveUp = steady_clock::now() + std::chrono::seconds(10);
    while (returned.load() < kWorkers) {
      if (steady_clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  void Work(int item) {
    for (int round = 1;; ++round) {
      while (round_.load() < round) {
        if (stop_.load()) return;
      }
      tavrel::app::FetchCaptcha(item);
      ++returned;
    }
  }

  std::atomic<int> round_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(CaptchaBusyFlag, OfManyWorkersStartedTogetherOnlyOneFetches) {
  tavrel::test_support::Replacement open(tavrel::bound::InternetOpenAReplacement, &NoSession);
  tavrel::test_support::Replacement send(tavrel::bound::SendMessageAReplacement, &CountNotice);
  tavrel::test_support::Replacement wait(tavrel::bound::SetWaitableTimerReplacement, &ShortenedWait);
  const std::string codePng = tavrel::app::CaptchaFilePath();
  ::DeleteFileA(codePng.c_str());

  // As many rounds as fit in four seconds, up to 3000: a flag taken in two
  // steps lets a second worker through in only a few rounds in a hundred.
  constexpr int kMostRounds = 3000;
  const auto start = steady_clock::now();
  const auto stopAt = start + std::chrono::seconds(4);
  WorkersTogether workers;
  int rounds = 0;
  int roundsWithoutOneFetch = 0;
  int roundsWithoutOneNotice = 0;
  int roundsWithoutOneWait = 0;
  int roundsWithOtherWaits = 0;
  int roundsEndingBusy = 0;
  int mostFetchesInARound = 0;
  ASSERT_FALSE(tavrel::app::CaptchaFetchRunning());
  while (rounds < kMostRounds && steady_clock::now() < stopAt) {
    sessionsOpened = 0;
    notices = 0;
    oneSecondWaits = 0;
    otherWaits = 0;
    ASSERT_TRUE(workers.RunRound()) << "a worker did not return in round " << rounds;
    ++rounds;
    if (sessionsOpened != 1) ++roundsWithoutOneFetch;
    if (notices != 1) ++roundsWithoutOneNotice;
    if (oneSecondWaits != 1) ++roundsWithoutOneWait;
    if (otherWaits != 0) ++roundsWithOtherWaits;
    if (tavrel::app::CaptchaFetchRunning()) ++roundsEndingBusy;
    mostFetchesInARound = std::max(mostFetchesInARound, sessionsOpened.load());
  }
  std::printf("%d rounds of %d workers in %lld ms; rounds without exactly one fetch: %d (at most %d fetches)\n", rounds,
              kWorkers,
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count()),
              roundsWithoutOneFetch, mostFetchesInARound);
  EXPECT_EQ(roundsWithoutOneFetch, 0) << "at most " << mostFetchesInARound << " fetches in a round";
  EXPECT_EQ(roundsWithoutOneNotice, 0);
  EXPECT_EQ(roundsWithoutOneWait, 0) << "the one-second wait after the notice";
  EXPECT_EQ(roundsWithOtherWaits, 0);
  EXPECT_EQ(roundsEndingBusy, 0) << "the flag is released after the wait";
  // The failed request left the file there and empty.
  EXPECT_EQ(ReadAll(codePng), "");
}

}  // namespace
