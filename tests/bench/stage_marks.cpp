#include "tests/bench/stage_marks.h"

#include <vector>

namespace tavrel::bench {

const char* StageName(Stage stage) {
  switch (stage) {
    case kStageSent: return "sent";
    case kStageLabelEvent: return "label event";
    case kStageWorkerRunning: return "worker running";
    case kStageLibraryCalled: return "library called";
    case kStageRequestSent: return "request sent";
    case kStageBodyRead: return "body read";
    case kStageFileWritten: return "file written";
    case kStageNoticeReceived: return "notice received";
    case kStageCount: break;
  }
  return "?";
}

StageMarksBlock StageMarksBlock::Create(const std::string& name) {
  StageMarksBlock block;
  block.mapping_.reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(StageMarks), name.c_str()));
  if (!block.mapping_) return block;
  block.view_.reset(::MapViewOfFile(block.mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(StageMarks)));
  if (block) block.Clear();
  return block;
}

StageMarksBlock StageMarksBlock::OpenNamedInEnvironment() {
  StageMarksBlock block;
  std::vector<char> name(MAX_PATH);
  const DWORD length = ::GetEnvironmentVariableA(kStageMarksVariable, name.data(), static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return block;
  block.mapping_.reset(::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.data()));
  if (!block.mapping_) return block;
  block.view_.reset(::MapViewOfFile(block.mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(StageMarks)));
  return block;
}

void StageMarksBlock::Mark(Stage stage) {
  if (*this) Slots()[stage] = CounterNow();
}

void StageMarksBlock::MarkFirst(Stage stage) {
  if (*this && Slots()[stage] == 0) Slots()[stage] = CounterNow();
}

void StageMarksBlock::Clear() {
  if (!*this) return;
  for (int stage = 0; stage < kStageCount; ++stage) Slots()[stage] = 0;
}

StageMarks StageMarksBlock::Read() const {
  StageMarks marks{};
  if (!*this) return marks;
  for (int stage = 0; stage < kStageCount; ++stage) marks.at[stage] = Slots()[stage];
  return marks;
}

std::int64_t CounterNow() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double CounterMilliseconds(std::int64_t from, std::int64_t to) {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    ::QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency);
}

}  // namespace tavrel::bench
