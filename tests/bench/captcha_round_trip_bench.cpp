// The captcha round trip as the partner sees it, from the request sent to the
// Label until the ready notice arrives, for tavrel.exe and for a minimal
// program that does the same work (one GET through the internet library, the
// body written to code.png, the notice sent), in the same run against the
// same site. Prints the median of each and their ratio.
//
//   captcha_round_trip_bench.exe <tavrel.exe> <booking host> [rounds]
// The minimal program is this executable started with --baseline.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/partner/message_window.h"

namespace {

using tavrel::partner::MakeMessageWindow;
using tavrel::partner::PumpUntil;

constexpr UINT kPartnerMessage = 0x8075;

// ---- the minimal program -------------------------------------------------

HWND baselinePartner = nullptr;
std::string baselineHost;
std::string baselineDirectory;
LONG baselineBusy = 0;

DWORD WINAPI BaselineFetch(void* argument) {
  const int item = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  if (::InterlockedCompareExchange(&baselineBusy, 1, 0) != 0) return 0;
  const std::string path = "/productv2/codeverify/operate/authcode/a/" + std::to_string(item) + "/" +
                           std::to_string(::GetTickCount64());
  std::string body;
  HINTERNET internet = ::InternetOpenA("baseline", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = ::InternetConnectA(internet, baselineHost.c_str(), 80, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = ::HttpOpenRequestA(connection, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE, 0);
  ::HttpSendRequestA(request, nullptr, 0, nullptr, 0);
  char buffer[1024];
  DWORD read = 0;
  while (::InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0) body.append(buffer, read);
  ::InternetCloseHandle(request);
  ::InternetCloseHandle(connection);
  ::InternetCloseHandle(internet);
  HANDLE file = ::CreateFileA((baselineDirectory + "\\code.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
  ::CloseHandle(file);
  ::SendMessageA(baselinePartner, kPartnerMessage, 99, 99);
  ::Sleep(1000);
  ::InterlockedExchange(&baselineBusy, 0);
  return 0;
}

LRESULT CALLBACK BaselineProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPartnerMessage) {
    HANDLE thread = ::CreateThread(nullptr, 0, BaselineFetch, reinterpret_cast<void*>(wParam), 0, nullptr);
    if (thread != nullptr) ::CloseHandle(thread);
    return 0;
  }
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

int RunBaseline(HWND partner, const std::string& host, const std::string& directory) {
  baselinePartner = partner;
  baselineHost = host;
  baselineDirectory = directory;
  HWND window = MakeMessageWindow("CaptchaBaseline", &BaselineProcedure);
  ::SendMessageA(partner, kPartnerMessage, reinterpret_cast<WPARAM>(window), 88);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  return 0;
}

// ---- the partner that measures --------------------------------------------

HWND announced = nullptr;
int notices = 0;

LRESULT CALLBACK PartnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPartnerMessage) {
    if (lParam == 88) announced = reinterpret_cast<HWND>(wParam);
    if (lParam == 99) ++notices;
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Contender {
  const char* name;
  HANDLE process = nullptr;
  HWND label = nullptr;
  std::vector<double> trips;
};

bool Start(Contender& contender, const std::string& command, const std::string& directory) {
  announced = nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string line = command;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  contender.process = info.hProcess;
  if (!PumpUntil([] { return announced != nullptr; }, 30000)) return false;
  contender.label = announced;
  return true;
}

bool RoundTrip(Contender& contender, int item) {
  const int before = notices;
  LARGE_INTEGER sent, ready;
  ::QueryPerformanceCounter(&sent);
  ::SendMessageA(contender.label, kPartnerMessage, static_cast<WPARAM>(item), 0);
  if (!PumpUntil([&] { return notices > before; }, 20000)) return false;
  ::QueryPerformanceCounter(&ready);
  contender.trips.push_back(Seconds(sent, ready));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--baseline") {
    return RunBaseline(reinterpret_cast<HWND>(static_cast<std::intptr_t>(std::strtoll(argv[2], nullptr, 10))),
                       argv[3], argv[4]);
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: captcha_round_trip_bench <tavrel.exe> <booking host> [rounds]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;

  HWND partner = MakeMessageWindow("CaptchaBenchPartner", &PartnerProcedure);
  const std::string handle = std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(partner)));

  const std::string tavrelDirectory = NewDirectory("tavrel-bench-");
  ::CopyFileA(argv[1], (tavrelDirectory + "\\tavrel.exe").c_str(), FALSE);
  const std::string config = "[tx]\r\ndk=" + handle + "\r\n";
  HANDLE file = ::CreateFileA((tavrelDirectory + "\\config.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, config.data(), static_cast<DWORD>(config.size()), &written, nullptr);
  ::CloseHandle(file);

  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string baselineDirectory = NewDirectory("baseline-bench-");

  Contender tavrel{"tavrel.exe", nullptr, nullptr, {}};
  Contender baseline{"minimal program", nullptr, nullptr, {}};
  if (!Start(tavrel, "\"" + tavrelDirectory + "\\tavrel.exe\"", tavrelDirectory) ||
      !Start(baseline, "\"" + std::string(self) + "\" --baseline " + handle + " " + argv[2] + " \"" +
                           baselineDirectory + "\"",
             baselineDirectory)) {
    std::fprintf(stderr, "could not start both programs\n");
    return 1;
  }
  // Alternate the two, each round after the one-second hold of both.
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    ok = RoundTrip(tavrel, i) && RoundTrip(baseline, i);
    PumpUntil([] { return false; }, 1100);
  }
  ::PostMessageA(::GetParent(tavrel.label), WM_CLOSE, 0, 0);
  ::PostMessageA(baseline.label, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(tavrel.process, 10000);
  ::WaitForSingleObject(baseline.process, 10000);
  if (!ok) {
    std::fprintf(stderr, "a round trip timed out\n");
    return 1;
  }
  const double a = Median(tavrel.trips);
  const double b = Median(baseline.trips);
  std::printf("captcha round trip, median of %d: tavrel.exe %.2f ms, minimal program %.2f ms, ratio %.3f\n", rounds,
              a * 1000.0, b * 1000.0, b > 0 ? a / b : 0.0);
  return 0;
}
