#include "tests/bench/captcha_baseline.h"

#include <wininet.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/unique_handle.h"
#include "tests/bench/hosted_browser.h"
#include "tests/bench/stage_marks.h"
#include "tests/partner/message_window.h"

namespace tavrel::bench {
namespace {

constexpr UINT kPartnerMessage = 0x8075;

struct InternetTraits {
  using Handle = HINTERNET;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { ::InternetCloseHandle(handle); }
};
using Internet = UniqueHandle<InternetTraits>;

struct KernelTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

struct FileTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { ::CloseHandle(handle); }
};

// Set once before the window exists; only read after that.
HWND g_partner = nullptr;
std::string g_host;
std::string g_directory;
LONG g_busy = 0;

StageMarksBlock& Marks() {
  static StageMarksBlock block = StageMarksBlock::OpenNamedInEnvironment();
  return block;
}

std::string FetchBody(const std::string& path) {
  std::string body;
  Marks().Mark(kStageLibraryCalled);
  Internet session(::InternetOpenA("baseline", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Internet connection(::InternetConnectA(session.get(), g_host.c_str(), INTERNET_DEFAULT_HTTP_PORT, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0));
  Internet request(::HttpOpenRequestA(connection.get(), "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE, 0));
  ::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0);
  Marks().Mark(kStageRequestSent);
  char buffer[1024];
  for (;;) {
    DWORD read = 0;
    const BOOL done = ::InternetReadFile(request.get(), buffer, sizeof buffer, &read);
    Marks().Mark(kStageBodyRead);
    if (!done || read == 0) break;
    body.append(buffer, read);
  }
  return body;
}

void WriteCodeFile(const std::string& body) {
  UniqueHandle<FileTraits> file(::CreateFileA((g_directory + "\\code.png").c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
}

DWORD WINAPI Fetch(void* argument) {
  Marks().Mark(kStageWorkerRunning);
  const int item = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  if (::InterlockedCompareExchange(&g_busy, 1, 0) != 0) return 0;
  const std::string path = "/productv2/codeverify/operate/authcode/a/" + std::to_string(item) + "/" +
                           std::to_string(::GetTickCount64());
  WriteCodeFile(FetchBody(path));
  Marks().Mark(kStageFileWritten);
  ::SendMessageA(g_partner, kPartnerMessage, 99, 99);
  ::Sleep(1000);
  ::InterlockedExchange(&g_busy, 0);
  return 0;
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPartnerMessage) {
    Marks().Mark(kStageLabelEvent);
    UniqueHandle<KernelTraits> thread(::CreateThread(nullptr, 0, Fetch, reinterpret_cast<void*>(wParam), 0, nullptr));
    return 0;
  }
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// OLE on this thread for the life of the run, as the program's start-up has
// it.
class OleScope {
 public:
  OleScope() : ready_(SUCCEEDED(::OleInitialize(nullptr))) {}
  ~OleScope() {
    if (ready_) ::OleUninitialize();
  }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;

 private:
  bool ready_;
};

}  // namespace

int RunCaptchaBaseline(HWND partner, const std::string& host, const std::string& directory, bool withBrowser) {
  g_partner = partner;
  g_host = host;
  g_directory = directory;
  Marks();
  std::optional<OleScope> ole;
  HostedBrowser browser;
  if (withBrowser) {
    ole.emplace();
    if (!browser.Open("http://" + host + "/productv2/book/a/7")) return 1;
  }
  HWND window = partner::MakeMessageWindow("CaptchaBaseline", &Procedure);
  ::SendMessageA(partner, kPartnerMessage, reinterpret_cast<WPARAM>(window), 88);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  return 0;
}

}  // namespace tavrel::bench
