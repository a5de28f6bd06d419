/*
 * Runs the test's side of a two-process conversation. PartnerWindow is a message-only window that
 * records the program's kPartnerMessage notifications with their arrival times and collects
 * WM_COPYDATA replies. PumpUntil and the helpers built on it run the calling thread's message
 * loop, so these messages are delivered while a test waits. SendProbeCommand reads its reply right
 * after the send, because messages sent to the partner are handled while SendMessageTimeoutA
 * waits. ProgramRun copies an executable into a fresh temporary directory with an optional
 * config.ini, starts it there, and on destruction ends it and removes the directory.
 */
#include "tests/support/partner.h"

#include <algorithm>
#include <atomic>

namespace tavrel::test_support {
namespace {

const char kPartnerClass[] = "TavrelTestPartner";

// Errors are ignored. A file that cannot be deleted leaves its directory in place.
void RemoveDirectoryTree(const std::string& directory) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = directory + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryTree(path);
      } else {
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(directory.c_str());
}

}  // namespace

PartnerWindow::PartnerWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &Procedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kPartnerClass;
  ::RegisterClassA(&windowClass);  // fails harmlessly when already registered
  window_ = ::CreateWindowExA(0, kPartnerClass, "partner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PartnerWindow::~PartnerWindow() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

std::vector<PartnerRecord> PartnerWindow::OfKind(std::int32_t kind) const {
  std::vector<PartnerRecord> result;
  for (const PartnerRecord& record : received_) {
    // The kind travels in lParam; records keep their arrival order.
    if (record.lParam == kind) result.push_back(record);
  }
  return result;
}

LRESULT CALLBACK PartnerWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PartnerWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self != nullptr && message == kPartnerMessage) {
    self->received_.push_back({static_cast<std::uint32_t>(wParam), static_cast<std::int32_t>(lParam),
                               std::chrono::steady_clock::now()});
    // The callback is given the record just stored.
    if (self->onReceive_) self->onReceive_(self->received_.back());
    return 0;
  }
  if (self != nullptr && message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // lpData is valid only during this message, hence the copy into a string.
    self->replies_.emplace_back(data->dwData,
                                std::string(static_cast<const char*>(data->lpData), data->cbData));
    return TRUE;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Messages are drained before each check, so `done` is tried at least once even with a zero
// timeout. Each wait lasts at most 20 ms and ends early on any input; a 50 ms timeout checks at
// about 0, 20, 40 and 50 ms.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    if (done()) return true;
    ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)),
                                QS_ALLINPUT);
  }
}

// `done` is never true, so this pumps for the full `ms`.
void PumpFor(DWORD ms) { PumpUntil([] { return false; }, ms); }

bool PollUntil(const std::function<bool()>& check, DWORD intervalMs, DWORD timeoutMs) {
  // Starting at 0 makes the first round check at once. Later checks come at most every intervalMs,
  // and the last result is returned.
  ULONGLONG nextPoll = 0;
  bool seen = false;
  PumpUntil(
      [&] {
        if (::GetTickCount64() >= nextPoll) {
          nextPoll = ::GetTickCount64() + intervalMs;
          seen = check();
        }
        return seen;
      },
      timeoutMs);
  return seen;
}

std::string WindowsPath(const std::string& hostPath) {
  // Relative and empty paths pass unchanged. "/tmp/a" becomes "Z:\tmp\a", the drive under which
  // Wine shows the host's root.
  if (hostPath.empty() || hostPath[0] != '/') return hostPath;
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string SendProbeCommand(HWND main, PartnerWindow& partner, ULONG_PTR command, const std::string& payload) {
  const std::size_t before = partner.Replies().size();
  COPYDATASTRUCT data{command, static_cast<DWORD>(payload.size()), const_cast<char*>(payload.data())};
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutA(main, WM_COPYDATA, reinterpret_cast<WPARAM>(partner.Window()), reinterpret_cast<LPARAM>(&data),
                        SMTO_NORMAL, 10000, &ignored);
  const auto& replies = partner.Replies();
  // Without a reply (no reply command, or the 10 s timeout) this gives an empty string.
  return replies.size() > before ? replies.back().second : std::string();
}

std::string ConfigNaming(HWND window) {
  // The handle is cut to a signed 32-bit number: handle 0x1234 gives "[tx]\r\ndk=4660\r\n".
  return "[tx]\r\ndk=" + std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window))) + "\r\n";
}

ProgramRun::ProgramRun(const std::string& executable, const std::optional<std::string>& configIni) {
  static std::atomic<int> serial{0};
  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  // The process id and serial keep runs apart, and the removal clears whatever an earlier process
  // with the same id left behind.
  directory_ = std::string(temp) + "tavrel-run-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(serial++);
  RemoveDirectoryTree(directory_);
  ::CreateDirectoryA(directory_.c_str(), nullptr);
  std::string exe = directory_ + "\\tavrel.exe";
  // A failed copy or config write leaves `process_` null, so WaitForExit gives nullopt.
  if (!::CopyFileA(WindowsPath(executable).c_str(), exe.c_str(), FALSE)) return;
  if (configIni) {
    HANDLE file = ::CreateFileA((directory_ + "\\config.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, configIni->data(), static_cast<DWORD>(configIni->size()), &written, nullptr);
    ::CloseHandle(file);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string command = "\"" + exe + "\"";
  // Started from a neutral directory: the program must find its own.
  if (::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, temp, &startup, &info)) {
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
}

ProgramRun::~ProgramRun() {
  if (process_ != nullptr) {
    // A running program is ended with code 1, and the wait gives it up to 5 s to go before its
    // directory is removed.
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 5000);
    }
    ::CloseHandle(process_);
  }
  RemoveDirectoryTree(directory_);
}

std::optional<DWORD> ProgramRun::WaitForExit(DWORD timeoutMs) {
  if (process_ == nullptr) return std::nullopt;
  // The partner keeps receiving the program's messages while this waits. An unstarted run or a
  // timeout gives nullopt.
  if (!PumpUntil([this] { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs)) {
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace tavrel::test_support
