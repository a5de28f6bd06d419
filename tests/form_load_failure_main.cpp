// Loads a window that cannot be created (its description names no class), as
// a program of its own: the run time must end it with exit code -1 without
// running the exit routine, which would leave a marker file.
#include <windows.h>

#include "runtime/form.h"
#include "runtime/program_env.h"

namespace {

void LeaveMarker() {
  HANDLE file = ::CreateFileA((tavrel::form::ProgramDirectory() + "\\exit-routine-ran").c_str(), GENERIC_WRITE, 0,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

}  // namespace

int main() {
  tavrel::form::Initialise();
  tavrel::form::RegisterExitRoutine(LeaveMarker);
  static tavrel::form::WindowDescription broken;
  broken.caption = "broken";
  broken.outerWidth = 100;
  broken.outerHeight = 100;
  tavrel::form::LoadWindow(broken);
  if (tavrel::form::AnyWindowExists()) tavrel::form::RunMessageLoop();
  tavrel::form::ExitCleanUp();
  return 0;
}
