// The run time's process-level commands: the program's directory, the INI
// read, starting a thread and writing a file.
#pragma once

#include <windows.h>

#include <cstdint>

#include "runtime/text.h"

namespace tavrel::form {

// The directory that holds the executable file, without a trailing
// backslash; fixed when first asked for (Initialise does so at start-up).
const Text& ProgramDirectory();

// GetPrivateProfileStringA with no default and a 10240-byte buffer: a missing
// file, section or key gives the empty text.
Text ReadIniText(const Text& path, const Text& section, const Text& key);

// A new system thread (default security and stack size, started at once)
// running `routine(argument)`; its handle, or null when none could be made.
// The caller owns the handle.
HANDLE StartThread(void (*routine)(std::int32_t), std::int32_t argument);

// Creates or truncates the file, opened for writing with no sharing, writes
// the bytes and closes it. False when the file could not be opened or not
// every byte was written; callers that do not care may ignore it.
bool WriteFileBytes(const Text& path, const ByteBuffer& bytes);

}  // namespace tavrel::form
