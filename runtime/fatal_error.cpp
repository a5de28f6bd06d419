#include "runtime/fatal_error.h"

#include "runtime/bound_api.h"

namespace tavrel {

void FatalErrorBox(const std::string& message, int exitCode) {
  // The box always shows; a test build that must not wait on it replaces
  // MessageBoxA through the platform seam.
  bound::MessageBoxA(nullptr, message.c_str(), "Tavrel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace tavrel
