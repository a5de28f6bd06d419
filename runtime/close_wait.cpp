#include "runtime/close_wait.h"

#include "runtime/bound_api.h"
#include "runtime/unique_handle.h"

namespace tavrel::form {
namespace {

struct ThreadTimerTraits {
  using Handle = UINT_PTR;
  static Handle Empty() { return 0; }
  static void Close(Handle id) { ::KillTimer(nullptr, id); }
};

// The watch's timer, on the user-interface thread; none while no close waits.
UniqueHandle<ThreadTimerTraits> g_watch;

void EndMenusAndMoves() {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (!::GetGUIThreadInfo(::GetCurrentThreadId(), &thread)) return;
  if ((thread.flags & GUI_INMENUMODE) != 0) ::EndMenu();
  // Cancelling the mode releases the capture that a move or size holds,
  // which ends it on Windows.
  if ((thread.flags & GUI_INMOVESIZE) != 0 && thread.hwndMoveSize != nullptr) {
    ::SendMessageA(thread.hwndMoveSize, WM_CANCELMODE, 0, 0);
  }
}

void CALLBACK LookWhileACloseWaits(HWND, UINT, UINT_PTR, DWORD) { EndMenusAndMoves(); }

}  // namespace

void BeginCloseWait() {
  EndMenusAndMoves();
  // A thread message is enough: the loop drops a mark left behind at its top.
  ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
  if (!g_watch) g_watch.reset(bound::SetTimer(nullptr, 0, kCloseWaitLookMilliseconds, &LookWhileACloseWaits));
}

void EndCloseWait() { g_watch.reset(); }

}  // namespace tavrel::form
