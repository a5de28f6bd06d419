// Loads a window that cannot be created (its description names no class), as
// a program of its own: the run time must end it with exit code -1 without
// running the exit routine, which would leave a marker file. The fatal error
// box is replaced by one that writes its text to fatal-box.txt, so that the
// test reads what the box would have said and nothing waits for a click.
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

void LeaveMarker() { WriteBesideProgram("exit-routine-ran", ""); }

int WINAPI RecordFatalBox(HWND, LPCSTR text, LPCSTR, UINT) {
  WriteBesideProgram("fatal-box.txt", text != nullptr ? text : "");
  return IDOK;
}

}  // namespace

int main() {
  static tavrel::test_support::Replacement box(tavrel::bound::MessageBoxAReplacement, &RecordFatalBox);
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
