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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  bool marked;  // marks every stage, not only the partner's two
  tavrel::UniqueHandle<ProcessTraits> process;
  HWND label = nullptr;
  std::vector<double> trips;                 // ms
  std::vector<double> stages[kStageCount];   // ms from the stage before; [0] unused
  int incompleteSplits = 0;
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
    ++contender.incompleteSplits;
    return true;
  }
  for (int stage = kStageSent + 1; stage < kStageCount; ++stage) {
    contender.stages[stage].push_back(CounterMilliseconds(marks.at[stage - 1], marks.at[stage]));
  }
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
// names the partner; the program writes code.png there.
std::string ProgramDirectory(const char* name, const char* exe, const std::string& partnerHandle) {
  const std::string directory = NewDirectory(name);
  ::CopyFileA(exe, (directory + "\\tavrel.exe").c_str(), FALSE);
  const std::string config = "[tx]\r\ndk=" + partnerHandle + "\r\n";
  tavrel::UniqueHandle<FileTraits> file(::CreateFileA((directory + "\\config.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), config.data(), static_cast<DWORD>(config.size()), &written, nullptr);
  return directory;
}

// Columns: the marked program, the minimal program with the browser, their
// difference, the bare minimal program, the program's difference to it.
void PrintSplit(const Contender& program, const Contender& hosting, const Contender& bare) {
  std::printf("stages, median ms over the rounds with every mark (%zu, %zu and %zu of them):\n",
              program.stages[kStageNoticeReceived].size(), hosting.stages[kStageNoticeReceived].size(),
              bare.stages[kStageNoticeReceived].size());
  std::printf("  %-34s %9s %9s %9s %9s %9s\n", "", "tavrel", "minimal", "diff", "bare", "diff");
  std::printf("  %-34s %9s %9s %9s %9s %9s\n", "", "marked", "+browser", "", "minimal", "");
  double sum[3] = {};
  for (int stage = kStageSent + 1; stage < kStageCount; ++stage) {
    const double a = Median(program.stages[stage]);
    const double b = Median(hosting.stages[stage]);
    const double c = Median(bare.stages[stage]);
    sum[0] += a;
    sum[1] += b;
    sum[2] += c;
    const std::string step = std::string(StageName(static_cast<Stage>(stage - 1))) + " -> " +
                             StageName(static_cast<Stage>(stage));
    std::printf("  %-34s %9.3f %9.3f %+9.3f %9.3f %+9.3f\n", step.c_str(), a, b, a - b, c, a - c);
  }
  std::printf("  %-34s %9.3f %9.3f %+9.3f %9.3f %+9.3f\n", "sum of the stage medians", sum[0], sum[1],
              sum[0] - sum[1], sum[2], sum[0] - sum[2]);
  if (program.incompleteSplits + hosting.incompleteSplits + bare.incompleteSplits > 0) {
    std::printf("  rounds left out for a missing mark: %d, %d and %d\n", program.incompleteSplits,
                hosting.incompleteSplits, bare.incompleteSplits);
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
  const std::string hostingDirectory = NewDirectory("baseline-browser-bench-");
  const std::string bareDirectory = NewDirectory("baseline-bench-");
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string baselineCommand = "\"" + std::string(self) + "\" --baseline " + handle + " " + booking + " ";

  Contender shipped{"tavrel.exe", false, {}, nullptr, {}, {}, 0};
  Contender marked{"tavrel_marked.exe", true, {}, nullptr, {}, {}, 0};
  Contender hosting{"minimal program with the browser", true, {}, nullptr, {}, {}, 0};
  Contender bare{"bare minimal program", true, {}, nullptr, {}, {}, 0};
  if (!Start(shipped, "\"" + shippedDirectory + "\\tavrel.exe\"", shippedDirectory) ||
      !Start(marked, "\"" + markedDirectory + "\\tavrel.exe\"", markedDirectory) ||
      !Start(hosting, baselineCommand + "\"" + hostingDirectory + "\" --with-browser", hostingDirectory) ||
      !Start(bare, baselineCommand + "\"" + bareDirectory + "\"", bareDirectory)) {
    std::fprintf(stderr, "could not start the four programs\n");
    return 1;
  }
  // Each round asks each program once, the first of them changing from round
  // to round so that none always follows the pause; then the one-second hold
  // of all of them passes.
  Contender* order[] = {&shipped, &marked, &hosting, &bare};
  constexpr int kContenders = 4;
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    for (int k = 0; k < kContenders && ok; ++k) ok = RoundTrip(*order[(i + k) % kContenders], i);
    PumpUntil([] { return false; }, 1100);
  }
  ::PostMessageA(::GetParent(shipped.label), WM_CLOSE, 0, 0);
  ::PostMessageA(::GetParent(marked.label), WM_CLOSE, 0, 0);
  ::PostMessageA(hosting.label, WM_CLOSE, 0, 0);
  ::PostMessageA(bare.label, WM_CLOSE, 0, 0);
  for (const Contender* contender : order) ::WaitForSingleObject(contender->process.get(), 10000);
  if (!ok) {
    std::fprintf(stderr, "a round trip timed out\n");
    return 1;
  }
  PrintSplit(marked, hosting, bare);
  const double a = Median(shipped.trips);
  const double b = Median(hosting.trips);
  const double c = Median(bare.trips);
  std::printf("trip of the marked build (for the stages above) %.2f ms\n", Median(marked.trips));
  std::printf("captcha round trip, median of %d: tavrel.exe %.2f ms, minimal program with the browser %.2f ms, "
              "ratio %.3f; bare minimal program %.2f ms, ratio %.3f\n",
              rounds, a, b, b > 0 ? a / b : 0.0, c, c > 0 ? a / c : 0.0);
  return 0;
}
