#include "runtime/fatal_error.h"

#include <windows.h>

namespace tavrel {

void FatalErrorBox(const std::string& message, int exitCode) {
  // Tests set TAVREL_NO_FATAL_BOX so that a fatal path ends at once instead of
  // waiting on a box nobody can press; the exit code is the same either way.
  char quiet[2];
  if (::GetEnvironmentVariableA("TAVREL_NO_FATAL_BOX", quiet, sizeof quiet) == 0) {
    ::MessageBoxA(nullptr, message.c_str(), "Tavrel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace tavrel
