// Loads a window that cannot be made, as a program of its own: the run time
// must end it with exit code -1 without running the exit routine, which would
// leave a marker file, and the fatal error box must be one that the user sees.
// The box is replaced by one that writes its text to fatal-box.txt, and a
// marker quit-at-box if a quit message was waiting when it was shown (a real
// box would close at once on it), so that nothing waits for a click.
//
//   form_load_failure.exe [unregistered-class | ends-after-nccreate | quit-already-posted |
//                          box-over-a-window]
//
// unregistered-class: the description names no window class.
// ends-after-nccreate: the window is destroyed after WM_NCCREATE and its
//   creation fails, as when WM_CREATE is refused or the desktop heap is
//   exhausted; a marker quit-after-creation is left if that posted a quit
//   message.
// quit-already-posted: a quit message is waiting before the load fails.
// box-over-a-window: a window is loaded, a close is posted to it, and then a
//   handler asks it for a unit that it does not have; the box, which plays a
//   real box's loop and dispatches what is queued, leaves a marker
//   closed-inside-box if the window was destroyed while it ran.
#include <windows.h>

#include <string>

#include "runtime/form.h"
#include "runtime/program_env.h"
#include "tests/support/platform_seam.h"

namespace {

void WriteBesideProgram(const char* name, const std::string& bytes) {
  tavrel::form::WriteFileBytes(tavrel::form::ProgramDirectory() + "\\" + name,
                               tavrel::ByteBuffer(bytes.begin(), bytes.end()));
}

bool QuitWaiting() {
  MSG quit;
  return ::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void LeaveMarker() { WriteBesideProgram("exit-routine-ran", ""); }

HWND g_windowUnderTheBox = nullptr;

int WINAPI RecordFatalBox(HWND, LPCSTR text, LPCSTR, UINT) {
  if (QuitWaiting()) WriteBesideProgram("quit-at-box", "");
  WriteBesideProgram("fatal-box.txt", text != nullptr ? text : "");
  if (g_windowUnderTheBox != nullptr) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    if (!::IsWindow(g_windowUnderTheBox)) WriteBesideProgram("closed-inside-box", "");
  }
  return IDOK;
}

HWND WINAPI CreateThenEnd(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int left, int top, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  HWND window = tavrel::bound::CreateWindowExABound()(exStyle, className, caption, style, left, top, width, height,
                                                      parent, menu, instance, parameter);
  if (window != nullptr) ::DestroyWindow(window);
  if (QuitWaiting()) WriteBesideProgram("quit-after-creation", "");
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "unregistered-class";
  static tavrel::test_support::Replacement box(tavrel::bound::MessageBoxAReplacement, &RecordFatalBox);
  static tavrel::test_support::Replacement creation(tavrel::bound::CreateWindowExAReplacement,
                                                     mode == "ends-after-nccreate" ? &CreateThenEnd : nullptr);
  tavrel::form::Initialise();
  tavrel::form::RegisterExitRoutine(LeaveMarker);
  static tavrel::form::WindowDescription window;
  window.caption = "broken";
  window.outerWidth = 100;
  window.outerHeight = 100;
  if (mode == "ends-after-nccreate") window.className = "TavrelFormLoadFailureWindow";
  if (mode == "quit-already-posted") ::PostQuitMessage(0);
  if (mode == "box-over-a-window") {
    window.className = "TavrelFormUnderABoxWindow";
    tavrel::form::Form* form = tavrel::form::LoadWindow(window);
    if (form == nullptr) return 2;
    g_windowUnderTheBox = form->Window();
    ::PostMessageA(g_windowUnderTheBox, WM_CLOSE, 0, 0);
    form->UnitNamed("missing");
  }
  tavrel::form::LoadWindow(window);
  if (tavrel::form::AnyWindowExists()) tavrel::form::RunMessageLoop();
  tavrel::form::ExitCleanUp();
  return 0;
}
