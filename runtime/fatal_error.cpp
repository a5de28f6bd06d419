#include "runtime/fatal_error.h"

#include "runtime/bound_api.h"
#include "runtime/foreign_code.h"

namespace tavrel {

void FatalErrorBox(const std::string& message, int exitCode) {
  // A waiting quit message would end the box's own message loop at once,
  // before anyone saw it; the process ends right after the box anyway.
  MSG quit;
  while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // The box's loop dispatches what arrives meanwhile, as any loop of the
  // system's does: a close that reaches a form there waits, and the process
  // ends before it could act.
  form::ForeignCodeScope box;
  // The box always shows; a test build that must not wait on it replaces
  // MessageBoxA through the platform seam.
  bound::MessageBoxA(nullptr, message.c_str(), "Tavrel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace tavrel
