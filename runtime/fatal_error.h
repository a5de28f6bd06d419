// The run time's fatal error box: shows the message and ends the process with
// the given exit code. The exit routine is not called.
#pragma once

#include <string>

namespace tavrel {

[[noreturn]] void FatalErrorBox(const std::string& message, int exitCode);

}  // namespace tavrel
