// A sample partner program for the demo: it names its window in config.ini,
// starts tavrel.exe, prints every message the program sends it, asks for one
// captcha once the Label is known, reports code.png when the program says it
// is ready, and finally closes the program's window.
//
//   demo_partner.exe <run-directory holding tavrel.exe> [item] [seconds to keep the window open]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/partner/message_window.h"

namespace {

using tavrel::partner::MakeMessageWindow;
using tavrel::partner::PumpUntil;

constexpr UINT kPartnerMessage = 0x8075;
constexpr ULONGLONG kOverallLimitMs = 90000;

HWND label = nullptr;
bool captchaReady = false;

const char* KindName(LPARAM kind) {
  switch (kind) {
    case 88: return "the Label's window (send captcha requests there)";
    case 11: return "the browser's view window";
    case 99: return "captcha image ready in code.png";
    default: return "unknown kind";
  }
}

LRESULT CALLBACK PartnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kPartnerMessage) return ::DefWindowProcA(window, message, wParam, lParam);
  std::printf("partner: received 0x8075 wParam=%lu lParam=%ld: %s\n", static_cast<unsigned long>(wParam),
              static_cast<long>(lParam), KindName(lParam));
  std::fflush(stdout);
  if (lParam == 88) label = reinterpret_cast<HWND>(wParam);
  if (lParam == 99) captchaReady = true;
  return 0;
}

bool WriteConfig(const std::string& path, HWND window) {
  const std::string text = "[tx]\r\ndk=" +
                           std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window))) + "\r\n";
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: demo_partner <run-directory> [item] [seconds]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const unsigned long item = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 7;
  const unsigned long holdSeconds = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 5;

  HWND window = MakeMessageWindow("TavrelDemoPartner", &PartnerProcedure);
  if (window == nullptr || !WriteConfig(directory + "\\config.ini", window)) {
    std::fprintf(stderr, "partner: cannot make the window or config.ini\n");
    return 1;
  }
  std::printf("partner: window %p written to %s\\config.ini\n", static_cast<void*>(window), directory.c_str());

  const std::string exe = directory + "\\tavrel.exe";
  std::string command = "\"" + exe + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &process)) {
    std::fprintf(stderr, "partner: cannot start %s\n", exe.c_str());
    return 1;
  }
  ::CloseHandle(process.hThread);
  std::printf("partner: started %s\n", exe.c_str());
  std::fflush(stdout);

  bool ok = PumpUntil([] { return label != nullptr; }, kOverallLimitMs);
  if (ok) {
    PumpUntil([] { return false; }, 1500);  // the browser opens the booking page meanwhile
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutA(label, kPartnerMessage, item, 0, SMTO_NORMAL, 10000, &answer);
    std::printf("partner: asked for the captcha of item %lu; the program answered %lu\n", item,
                static_cast<unsigned long>(answer));
    std::fflush(stdout);
    ok = PumpUntil([] { return captchaReady; }, kOverallLimitMs);
  }
  if (ok) {
    const std::string png = directory + "\\code.png";
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (::GetFileAttributesExA(png.c_str(), GetFileExInfoStandard, &attributes)) {
      std::printf("partner: code.png written: %s (%lu bytes)\n", png.c_str(),
                  static_cast<unsigned long>(attributes.nFileSizeLow));
    } else {
      std::printf("partner: no code.png at %s\n", png.c_str());
      ok = false;
    }
    std::fflush(stdout);
    PumpUntil([] { return false; }, holdSeconds * 1000);
    ::PostMessageA(::GetParent(label), WM_CLOSE, 0, 0);
  }
  if (!PumpUntil([&] { return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 20000)) {
    ::TerminateProcess(process.hProcess, 1);
    ok = false;
  }
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hProcess);
  std::printf("partner: the program ended with exit code %lu\n", static_cast<unsigned long>(exitCode));
  return ok && exitCode == 0 ? 0 : 1;
}
