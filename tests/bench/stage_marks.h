// The stages of one captcha round trip, marked with the performance counter
// (one clock for the whole system, so marks from different processes compare)
// by whichever process reaches them: the bench marks the send and the notice,
// the program under test everything in between. The marks live in a small
// named shared-memory block that the bench creates and whose name it hands to
// the programs it starts in an environment variable; a program started without
// it marks nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "runtime/unique_handle.h"

namespace tavrel::bench {

enum Stage : int {
  kStageSent,            // the partner's send of 0x8075 to the Label
  kStageLabelEvent,      // the user-interface thread begins to handle it
  kStageWorkerRunning,   // the worker thread runs
  kStageLibraryCalled,   // the first call into the internet library begins
  kStageRequestSent,     // HttpSendRequestA returned
  kStageBodyRead,        // the last InternetReadFile returned
  kStageFileWritten,     // code.png is written and closed
  kStageNoticeReceived,  // the partner handles the ready notice
  kStageCount
};

// "label event", "worker running", ...: what the stage's mark ends.
const char* StageName(Stage stage);

// The environment variable that names the block for the programs.
inline constexpr char kStageMarksVariable[] = "TAVREL_STAGE_MARKS";

struct StageMarks {
  std::int64_t at[kStageCount];
};

struct FileMappingTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

struct MappedViewTraits {
  using Handle = void*;
  static Handle Empty() { return nullptr; }
  static void Close(Handle view) { ::UnmapViewOfFile(view); }
};

// One process's view of the block.
class StageMarksBlock {
 public:
  // The bench: a new block of that name, zeroed. Empty when it cannot be made.
  static StageMarksBlock Create(const std::string& name);
  // A program: the block that the environment names; empty without one.
  static StageMarksBlock OpenNamedInEnvironment();

  explicit operator bool() const { return static_cast<bool>(view_); }

  // The counter's value now into the stage's slot; the last mark wins.
  void Mark(Stage stage);
  // The same, only while the slot is still clear: the first mark wins.
  void MarkFirst(Stage stage);
  void Clear();
  StageMarks Read() const;

 private:
  volatile std::int64_t* Slots() const { return static_cast<volatile std::int64_t*>(view_.get()); }

  UniqueHandle<FileMappingTraits> mapping_;
  UniqueHandle<MappedViewTraits> view_;
};

// The performance counter now.
std::int64_t CounterNow();
// Milliseconds between two counter values.
double CounterMilliseconds(std::int64_t from, std::int64_t to);

}  // namespace tavrel::bench
