// Small pieces shared by the stand-alone partner programs (the demo partner
// and the round-trip benchmark): a message-only window and a message pump
// with a time limit.
#pragma once

#include <windows.h>

namespace tavrel::partner {

// A message-only window of a class of its own, handled by `procedure`.
inline HWND MakeMessageWindow(const char* className, WNDPROC procedure) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = className;
  ::RegisterClassA(&windowClass);
  return ::CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

// Lets this thread's messages run until `done` holds or `ms` have passed.
template <class Done>
bool PumpUntil(Done done, ULONGLONG ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  for (;;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    if (done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now < 20 ? end - now : 20), QS_ALLINPUT);
  }
}

}  // namespace tavrel::partner
