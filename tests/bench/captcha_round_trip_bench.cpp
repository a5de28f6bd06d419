// The captcha round trip as the partner sees it, from the request sent to the
// Label until the ready notice arrives, for tavrel.exe and for a minimal
// program that does the same work (one GET through the internet library, the
// body written to code.png, the notice sent), in the same run against the
// same site. The minimal program runs twice: hosting the WebBrowser control on
// the booking page on its user-interface thread as tavrel.exe does (the like
// for like comparison), and bare. Prints the median trip of each and the
// ratios; and, from the marked build of the program (tavrel_marked.exe:
// tavrel.exe with stage marks from outside its code) and the minimal
// programs, the median of each stage of the trip and the differences.
//
//   captcha_round_trip_bench.exe <tavrel.exe> <tavrel_marked.exe> <booking host> [rounds]
// The minimal program is this executable started with --baseline.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/bench/captcha_baseline.h"
#include "tests/bench/stage_marks.h"
#include "tests/partner/message_window.h"

namespace {

using namespace tavrel::bench;
using tavrel::partner::MakeMessageWindow;
using tavrel::partner::PumpUntil;

constexpr UINT kPartnerMessage = 0x8075;

StageMarksBlock g_marks;
HWND g_announced = nullptr;
int g_notices = 0;

LRESULT CALLBACK PartnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPartnerMessage) {
    if (lParam == 88) g_announced = reinterpret_cast<HWND>(wParam);
    if (lParam == 99) {
      g_marks.Mark(kStageNoticeReceived);
      ++g_notices;
    }
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

struct ProcessTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

struct Contender {
  const char* name;
  bool marked;        // marks every stage, not only the partner's two
  bool labelInForm;   // the Label is a child of the window that closes
  tavrel::UniqueHandle<ProcessTraits> process;
  HWND label = nullptr;
  std::vector<double> trips;  // ms
  // Per round: ms of each stage from the one before, and in [kStageSent] the
  // whole trip; none when a mark is missing.
  std::vector<std::optional<std::array<double, kStageCount>>> splits;
};

bool Start(Contender& contender, const std::string& command, const std::string& directory) {
  g_announced = nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string line = command;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  contender.process.reset(info.hProcess);
  if (!PumpUntil([] { return g_announced != nullptr; }, 30000)) return false;
  contender.label = g_announced;
  return true;
}

bool RoundTrip(Contender& contender, int item) {
  const int before = g_notices;
  g_marks.Clear();
  g_marks.Mark(kStageSent);
  ::SendMessageA(contender.label, kPartnerMessage, static_cast<WPARAM>(item), 0);
  if (!PumpUntil([&] { return g_notices > before; }, 20000)) return false;
  const StageMarks marks = g_marks.Read();
  contender.trips.push_back(CounterMilliseconds(marks.at[kStageSent], marks.at[kStageNoticeReceived]));
  if (!contender.marked) return true;
  if (std::any_of(std::begin(marks.at), std::end(marks.at), [](std::int64_t at) { return at == 0; })) {
    contender.splits.emplace_back();
    return true;
  }
  std::array<double, kStageCount> split{};
  for (int stage = kStageSent + 1; stage < kStageCount; ++stage) {
    split[stage] = CounterMilliseconds(marks.at[stage - 1], marks.at[stage]);
  }
  split[kStageSent] = CounterMilliseconds(marks.at[kStageSent], marks.at[kStageNoticeReceived]);
  contender.splits.emplace_back(split);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string NewDirectory(const char* name) {
  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  std::string directory = std::string(temp) + name + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(directory.c_str(), nullptr);
  return directory;
}

struct FileTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

// A directory of its own with a copy of the program and a config.ini that
// names the partner; the program writes code.png there. Empty when the copy
// fails: the directory's name repeats from run to run (process numbers come
// round again), and an old copy left there must not stand in.
std::string ProgramDirectory(const char* name, const char* exe, const std::string& partnerHandle) {
  const std::string directory = NewDirectory(name);
  const std::string copy = directory + "\\tavrel.exe";
  ::DeleteFileA(copy.c_str());
  if (!::CopyFileA(exe, copy.c_str(), FALSE)) return std::string();
  const std::string config = "[tx]\r\ndk=" + partnerHandle + "\r\n";
  tavrel::UniqueHandle<FileTraits> file(::CreateFileA((directory + "\\config.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), config.data(), static_cast<DWORD>(config.size()), &written, nullptr);
  return directory;
}

// One stage of every round with all its marks.
std::vector<double> StageTimes(const Contender& contender, int stage) {
  std::vector<double> times;
  for (const auto& split : contender.splits) {
    if (split) times.push_back((*split)[stage]);
  }
  return times;
}

// The stage's difference between two programs within each round that both
// marked in full: the rounds run side by side, so what the machine does
// meanwhile weighs on both alike.
std::vector<double> PairedDifferences(const Contender& a, const Contender& b, int stage) {
  std::vector<double> differences;
  for (std::size_t round = 0; round < a.splits.size() && round < b.splits.size(); ++round) {
    if (a.splits[round] && b.splits[round]) differences.push_back((*a.splits[round])[stage] - (*b.splits[round])[stage]);
  }
  return differences;
}

std::size_t FullySplit(const Contender& contender) { return StageTimes(contender, kStageNoticeReceived).size(); }

// Columns: the marked program, the minimal program with the browser, the
// difference of their medians and the median of their differences round by
// round, the bare minimal program and the difference of the medians to it.
void PrintSplit(const Contender& program, const Contender& hosting, const Contender& bare) {
  std::printf("stages, median ms over the rounds with every mark (%zu, %zu and %zu of them):\n", FullySplit(program),
              FullySplit(hosting), FullySplit(bare));
  std::printf("  %-34s %9s %9s %9s %9s %9s %9s\n", "", "tavrel", "minimal", "diff", "diff", "bare", "diff");
  std::printf("  %-34s %9s %9s %9s %9s %9s %9s\n", "", "marked", "+browser", "", "paired", "minimal", "");
  // The stages in order, then the whole trip.
  for (int row = kStageSent + 1; row <= kStageCount; ++row) {
    const int stage = row == kStageCount ? kStageSent : row;
    const double a = Median(StageTimes(program, stage));
    const double b = Median(StageTimes(hosting, stage));
    const double c = Median(StageTimes(bare, stage));
    const std::string step = stage == kStageSent ? std::string("whole trip")
                                                 : std::string(StageName(static_cast<Stage>(stage - 1))) + " -> " +
                                                       StageName(static_cast<Stage>(stage));
    std::printf("  %-34s %9.3f %9.3f %+9.3f %+9.3f %9.3f %+9.3f\n", step.c_str(), a, b, a - b,
                Median(PairedDifferences(program, hosting, stage)), c, a - c);
  }
}

constexpr int kContenders = 4;

// Closes every program that announced its Label and waits a while for each.
void CloseAll(Contender* const (&contenders)[kContenders]) {
  for (const Contender* contender : contenders) {
    if (contender->label == nullptr) continue;
    ::PostMessageA(contender->labelInForm ? ::GetParent(contender->label) : contender->label, WM_CLOSE, 0, 0);
  }
  for (const Contender* contender : contenders) {
    if (contender->process) ::WaitForSingleObject(contender->process.get(), 10000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--baseline") {
    return RunCaptchaBaseline(reinterpret_cast<HWND>(static_cast<std::intptr_t>(std::strtoll(argv[2], nullptr, 10))),
                              argv[3], argv[4], argc > 5 && std::string(argv[5]) == "--with-browser");
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: captcha_round_trip_bench <tavrel.exe> <tavrel_marked.exe> <booking host> [rounds]\n");
    return 2;
  }
  const std::string booking = argv[3];
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;

  const std::string marksName = "TavrelStageMarks." + std::to_string(::GetCurrentProcessId());
  g_marks = StageMarksBlock::Create(marksName);
  if (!g_marks || !::SetEnvironmentVariableA(kStageMarksVariable, marksName.c_str())) {
    std::fprintf(stderr, "could not make the block for the stage marks\n");
    return 1;
  }

  HWND partner = MakeMessageWindow("CaptchaBenchPartner", &PartnerProcedure);
  const std::string handle = std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(partner)));
  const std::string shippedDirectory = ProgramDirectory("tavrel-bench-", argv[1], handle);
  const std::string markedDirectory = ProgramDirectory("tavrel-marked-bench-", argv[2], handle);
  if (shippedDirectory.empty() || markedDirectory.empty()) {
    std::fprintf(stderr, "could not copy %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::string hostingDirectory = NewDirectory("baseline-browser-bench-");
  const std::string bareDirectory = NewDirectory("baseline-bench-");
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string baselineCommand = "\"" + std::string(self) + "\" --baseline " + handle + " " + booking + " ";

  Contender shipped{"tavrel.exe", false, true, {}, nullptr, {}, {}};
  Contender marked{"tavrel_marked.exe", true, true, {}, nullptr, {}, {}};
  Contender hosting{"the minimal program with the browser", true, false, {}, nullptr, {}, {}};
  Contender bare{"the bare minimal program", true, false, {}, nullptr, {}, {}};
  Contender* order[kContenders] = {&shipped, &marked, &hosting, &bare};
  const std::pair<std::string, std::string> starts[kContenders] = {
      {"\"" + shippedDirectory + "\\tavrel.exe\"", shippedDirectory},
      {"\"" + markedDirectory + "\\tavrel.exe\"", markedDirectory},
      {baselineCommand + "\"" + hostingDirectory + "\" --with-browser", hostingDirectory},
      {baselineCommand + "\"" + bareDirectory + "\"", bareDirectory},
  };
  for (int k = 0; k < kContenders; ++k) {
    if (!Start(*order[k], starts[k].first, starts[k].second)) {
      std::fprintf(stderr, "could not start %s\n", order[k]->name);
      CloseAll(order);
      return 1;
    }
  }
  // Each round asks each program once, the first of them changing from round
  // to round so that none always follows the pause; then the one-second hold
  // of all of them passes.
  bool ok = true;
  int stuck = 0;
  for (int i = 0; i < rounds && ok; ++i) {
    for (int k = 0; k < kContenders && ok; ++k) {
      stuck = (i + k) % kContenders;
      ok = RoundTrip(*order[stuck], i);
    }
    PumpUntil([] { return false; }, 1100);
  }
  CloseAll(order);
  if (!ok) {
    std::fprintf(stderr, "a round trip of %s timed out\n", order[stuck]->name);
    return 1;
  }
  PrintSplit(marked, hosting, bare);
  const double a = Median(shipped.trips);
  const double b = Median(hosting.trips);
  const double c = Median(bare.trips);
  // What the marks and the seam cost the marked build, and the main
  // comparison taken round by round, where the programs ran side by side.
  std::vector<double> markCosts, roundRatios;
  for (std::size_t round = 0; round < shipped.trips.size(); ++round) {
    markCosts.push_back(marked.trips[round] - shipped.trips[round]);
    if (hosting.trips[round] > 0) roundRatios.push_back(shipped.trips[round] / hosting.trips[round]);
  }
  std::printf("trip of the marked build (for the stages above) %.2f ms, round by round %+.3f ms to tavrel.exe\n",
              Median(marked.trips), Median(markCosts));
  std::printf("median of the ratios round by round: tavrel.exe to the minimal program with the browser %.3f\n",
              Median(roundRatios));
  std::printf("captcha round trip, median of %d: tavrel.exe %.2f ms, minimal program with the browser %.2f ms, "
              "ratio %.3f; bare minimal program %.2f ms, ratio %.3f\n",
              rounds, a, b, b > 0 ? a / b : 0.0, c, c > 0 ? a / c : 0.0);
  return 0;
}
