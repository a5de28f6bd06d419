/*
 * Provides process-level helpers: the executable's directory, computed once and then cached; a
 * bounded INI read; a thread start that hands its routine and argument to the new thread on the
 * heap; and a whole-file write done in chunks. The thread start and the file write each release
 * what they hold on every path, through unique_ptr and UniqueHandle.
 */
#include "runtime/program_env.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/unique_handle.h"

namespace tavrel::form {
namespace {

struct FileHandleTraits {
  using Handle = HANDLE;
  // CreateFileA reports failure with INVALID_HANDLE_VALUE rather than null, so that is the empty
  // value.
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

Text ExecutableDirectory() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Text();
    // A result equal to the buffer size means the path was cut short, so the buffer doubles (260,
    // 520, 1040, …) and the call repeats.
    if (length < path.size()) {
      Text full(path.data(), length);
      std::size_t slash = full.find_last_of("\\/");
      // Keeps everything before the last separator; a path with no separator gives the empty text.
      return slash == Text::npos ? Text() : full.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

struct ThreadStart {
  void (*routine)(std::int32_t);
  std::int32_t argument;
};

DWORD WINAPI ThreadEntry(void* parameter) {
  // The entry takes ownership of the start record and frees it when the routine returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  start->routine(start->argument);
  return 0;
}

}  // namespace

const Text& ProgramDirectory() {
  static const Text directory = ExecutableDirectory();
  return directory;
}

Text ReadIniText(const Text& path, const Text& section, const Text& key) {
  std::vector<char> buffer(10240);
  DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), path.c_str());
  // The returned length excludes the terminator, and a value longer than the buffer comes back
  // truncated.
  return Text(buffer.data(), length);
}

HANDLE StartThread(void (*routine)(std::int32_t), std::int32_t argument) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{routine, argument});
  HANDLE thread = ::CreateThread(nullptr, 0, ThreadEntry, start.get(), 0, nullptr);
  // On failure the record is still owned here and is freed on return; on success only the new
  // thread frees it.
  if (thread != nullptr) start.release();  // the thread owns it now
  return thread;
}

bool WriteFileBytes(const Text& path, const ByteBuffer& bytes) {
  UniqueHandle<FileHandleTraits> file(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each chunk is at most 2^30 bytes, so its count fits a DWORD. A write of zero bytes is
    // treated as failure, so the loop cannot spin.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace tavrel::form
