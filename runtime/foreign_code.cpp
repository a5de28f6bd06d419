#include "runtime/foreign_code.h"

#include <cstddef>
#include <vector>

namespace tavrel::form {
namespace {

// Nested foreign runs on this thread.
thread_local int t_foreignRuns = 0;

void EndForeignRuns(int runs) {
  if (runs == 0) return;
  t_foreignRuns -= runs;
  if (t_foreignRuns == 0) ForeignCodeReturned();
}

// The thread whose sent messages the hooks mark.
DWORD g_hookedThread = 0;

// The sent messages whose procedures are running on the hooked thread,
// innermost last. Only that thread touches it.
struct SentRun {
  HWND window;
  UINT message;
  bool foreign;
};

std::vector<SentRun>& SentRuns() {
  static std::vector<SentRun> runs;
  return runs;
}

// Ends the sent runs from `first` to the innermost.
void EndSentRunsFrom(std::size_t first) {
  auto& runs = SentRuns();
  int foreign = 0;
  for (std::size_t i = first; i < runs.size(); ++i) foreign += runs[i].foreign ? 1 : 0;
  runs.resize(first);
  EndForeignRuns(foreign);
}

LRESULT CALLBACK BeforeSentMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    const bool foreign = !IsOwnWindow(sent->hwnd);
    SentRuns().push_back({sent->hwnd, sent->message, foreign});
    if (foreign) ++t_foreignRuns;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK AfterSentMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* done = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // The innermost run of that message ends. The platform pairs the two
    // hooks, but should an inner run's end ever go unseen, it ends here too
    // rather than hold every later close off for good.
    const auto& runs = SentRuns();
    for (std::size_t i = runs.size(); i-- > 0;) {
      if (runs[i].window == done->hwnd && runs[i].message == done->message) {
        EndSentRunsFrom(i);
        break;
      }
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

ForeignCodeScope::ForeignCodeScope() { ++t_foreignRuns; }

ForeignCodeScope::~ForeignCodeScope() { EndForeignRuns(1); }

bool ForeignCodeRunning() { return t_foreignRuns > 0; }

LRESULT DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  ForeignCodeScope systemCode;
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void MarkForeignSentMessages() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SentRuns().reserve(64);
  g_hookedThread = ::GetCurrentThreadId();
  // Thread hooks of this module's own code, kept for the life of the process.
  ::SetWindowsHookExW(WH_CALLWNDPROC, &BeforeSentMessage, nullptr, g_hookedThread);
  ::SetWindowsHookExW(WH_CALLWNDPROCRET, &AfterSentMessage, nullptr, g_hookedThread);
}

void DropStaleForeignMarks() {
  if (::GetCurrentThreadId() == g_hookedThread) EndSentRunsFrom(0);
}

}  // namespace tavrel::form
