// Another copy of the program, as far as its windows go: a top-level window of
// the main window's class and caption, with child windows in the shape that
// the program and the browser control lay out, shown above the others, in a
// process of its own.
//
//   other_copy_window.exe <ready event> <end event>
//
// It sets the named ready event once its windows stand and ends when the
// named end event is set, or after 60 s at most.
#include <windows.h>

namespace {

HWND Child(HWND parent) {
  return ::CreateWindowExA(0, "OtherCopyChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                           ::GetModuleHandleA(nullptr), nullptr);
}

void Register(const char* name) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = name;
  ::RegisterClassA(&windowClass);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE end = ::OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
  if (ready == nullptr || end == nullptr) return 3;
  Register("ZorbWindow");
  Register("OtherCopyChild");
  HWND main = ::CreateWindowExA(0, "ZorbWindow", "Tavrel", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                ::GetModuleHandleA(nullptr), nullptr);
  if (main == nullptr) return 4;
  HWND first = Child(main);
  HWND viewer = Child(main);
  ::SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetWindowPos(viewer, first, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Child(Child(Child(viewer)));
  ::ShowWindow(main, SW_SHOWNA);
  ::SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetEvent(ready);
  const ULONGLONG deadline = ::GetTickCount64() + 60000;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &end, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
  }
  ::DestroyWindow(main);
  ::CloseHandle(ready);
  ::CloseHandle(end);
  return 0;
}
