// The partner program's side of the protocol, played inside a test process:
// a window that records every 0x8075 it receives, and a run of the program
// (tavrel.exe or its probe build) in a directory of its own with a config.ini
// that names that window.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test_support {

inline constexpr UINT kPartnerMessage = 0x8075;

struct PartnerRecord {
  std::uint32_t wParam;
  std::int32_t lParam;
  std::chrono::steady_clock::time_point when;
};

class PartnerWindow {
 public:
  PartnerWindow();
  ~PartnerWindow();
  PartnerWindow(const PartnerWindow&) = delete;
  PartnerWindow& operator=(const PartnerWindow&) = delete;

  HWND Window() const { return window_; }
  const std::vector<PartnerRecord>& Received() const { return received_; }
  std::vector<PartnerRecord> OfKind(std::int32_t kind) const;
  void Clear() { received_.clear(); }
  // Runs inside the window procedure for each 0x8075, after it is recorded:
  // what a partner does while the program's send waits for it.
  void OnReceive(std::function<void(const PartnerRecord&)> reaction) { onReceive_ = std::move(reaction); }

  // Replies that a program sends back by WM_COPYDATA (see the probe build).
  const std::vector<std::pair<ULONG_PTR, std::string>>& Replies() const { return replies_; }

 private:
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  std::vector<PartnerRecord> received_;
  std::vector<std::pair<ULONG_PTR, std::string>> replies_;
  std::function<void(const PartnerRecord&)> onReceive_;
};

// Lets this thread's messages run until `done` holds or `timeoutMs` passes;
// returns the last value of `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Lets this thread's messages run for `ms` milliseconds.
void PumpFor(DWORD ms);
// Like PumpUntil, but asks `check` only every `intervalMs` (for checks that
// cost a round trip, such as reading the site's log).
bool PollUntil(const std::function<bool()>& check, DWORD intervalMs, DWORD timeoutMs);

// A Windows path for a file of the build tree (the tests get host paths).
std::string WindowsPath(const std::string& hostPath);

// One run of the program, copied with its config.ini into a fresh directory.
class ProgramRun {
 public:
  // `configIni`: the file's bytes, or nothing for no config.ini at all.
  ProgramRun(const std::string& executable, const std::optional<std::string>& configIni);
  ~ProgramRun();  // ends the program if it still runs, removes the directory
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return process_ != nullptr; }
  const std::string& Directory() const { return directory_; }
  // Waits (letting this thread's messages run) until the program has ended;
  // its exit code, or nothing on time-out.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs);

 private:
  std::string directory_;
  HANDLE process_ = nullptr;
};

// A config.ini whose [tx] dk= names the window.
std::string ConfigNaming(HWND window);

// A window handle that travelled as a 32-bit message parameter.
inline HWND AsWindow(std::uint32_t handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

// Sends a command of the probe build (tests/support/browser_probe.h) to its
// main window; the reply that came back to the partner window, if any.
std::string SendProbeCommand(HWND main, PartnerWindow& partner, ULONG_PTR command, const std::string& payload = {});

}  // namespace tavrel::test_support
