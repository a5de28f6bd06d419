// The program end to end when its window is closed at awkward moments: by a
// partner that answers a message with a synchronous WM_CLOSE, twice while the
// closing purge lets messages run, and while a captcha fetch is still on the
// wire. The program runs with Wine's heap checking (freed blocks filled), so
// a use of freed memory shows as a crash or a heap warning.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/browser_probe.h"
#include "tests/support/partner.h"
#include "tests/support/tear_down_watch.h"
#include "tests/support/test_site.h"
#include "tests/support/url_cache.h"

namespace {

using namespace tavrel::test_support;
using namespace tavrel::testing;

constexpr DWORD kStartTimeoutMs = 20000;
// A closed window ends the program at once; this bounds "promptly".
constexpr DWORD kEndTimeoutMs = 8000;

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class WindowLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResetLog()) << "the test site does not answer";
  }
  void TearDown() override {
    partner_.OnReceive(nullptr);
    SetCaptchaMode("png");  // lets a held request go
  }

  // Starts the program (or its probe build) with this test as its partner.
  void Start(const char* executable) {
    run_ = std::make_unique<ProgramRun>(executable, ConfigNaming(partner_.Window()));
    ASSERT_TRUE(run_->Started());
  }

  // The partner answers that kind of message with a synchronous WM_CLOSE to
  // the main window.
  void CloseOnKind(std::int32_t kind) {
    partner_.OnReceive([this, kind](const PartnerRecord& record) {
      if (record.lParam == 88) main_ = ::GetParent(AsWindow(record.wParam));
      if (record.lParam == kind && main_ != nullptr) {
        ::SendMessageA(main_, WM_CLOSE, 0, 0);
        closedOn_ = kind;
      }
    });
  }

  void WaitForAnnouncement() {
    ASSERT_TRUE(PumpUntil([&] { return !partner_.OfKind(88).empty(); }, kStartTimeoutMs)) << "no announcement";
    label_ = AsWindow(partner_.OfKind(88).front().wParam);
    main_ = ::GetParent(label_);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(main_) != FALSE; }, 5000));
  }

  void ExpectPromptCleanExit() {
    const auto code = run_->WaitForExit(kEndTimeoutMs);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0u) << "exit code";
  }

  // Several cookie entries, so that the purge at closing has work to do and
  // lets messages run several times while the window is being destroyed.
  void AddCookieEntries() {
    for (const char* site : {"http://127.0.9.1/", "http://127.0.9.2/shop/", "http://127.0.9.3/"}) {
      ASSERT_TRUE(AddPersistentCookie(site, "closing=1")) << site;
    }
    ASSERT_TRUE(CacheHoldsPart("Cookie:"));
  }

  void ExpectEveryCookieEntryPurged() {
    for (const std::string& url : CacheUrls()) {
      EXPECT_EQ(url.find("Cookie"), std::string::npos) << "the purge stopped early: left " << url;
    }
  }

  LRESULT Request(std::uint32_t item) {
    DWORD_PTR result = 12345;
    ::SendMessageTimeoutA(label_, kPartnerMessage, item, 0, SMTO_NORMAL, 10000, &result);
    return static_cast<LRESULT>(result);
  }

  std::string Command(ULONG_PTR command, const std::string& payload = {}) {
    return SendProbeCommand(main_, partner_, command, payload);
  }

  PartnerWindow partner_;
  std::unique_ptr<ProgramRun> run_;
  HWND label_ = nullptr;
  HWND main_ = nullptr;
  std::int32_t closedOn_ = 0;
};

TEST_F(WindowLifetime, APartnerThatClosesTheWindowWhileHandlingTheAnnouncement) {
  // The created handler goes on to open the booking page after its send.
  CloseOnKind(88);
  Start(TAVREL_EXE);
  ExpectPromptCleanExit();
  EXPECT_EQ(closedOn_, 88);
}

TEST_F(WindowLifetime, APartnerThatClosesTheWindowWhileHandlingTheBrowserView) {
  // The close waits until the control's event has returned to it, then the
  // window closes on the loop's next turn and purges as usual.
  ClearCache();
  Start(TAVREL_PROBE_EXE);
  WaitForAnnouncement();
  AddCookieEntries();
  const std::string view = Command(kProbeBuildViewTree);
  ASSERT_FALSE(view.empty() || view == "0") << "no view window to report";
  CloseOnKind(11);
  Command(kProbeNavigateComplete, "http://" + BookingHost() + "/productv2/book/a/7");
  ExpectPromptCleanExit();
  EXPECT_EQ(closedOn_, 11);
  ExpectEveryCookieEntryPurged();
}

TEST_F(WindowLifetime, APartnerThatClosesTheWindowWhileHandlingTheCaptchaNotice) {
  Start(TAVREL_EXE);
  WaitForAnnouncement();
  CloseOnKind(99);
  EXPECT_EQ(Request(7), 0);
  ASSERT_TRUE(PumpUntil([&] { return closedOn_ == 99; }, 15000)) << "no notice";
  ExpectPromptCleanExit();
}

TEST_F(WindowLifetime, ASecondAndThirdCloseDuringThePurgeLeaveItToFinish) {
  ClearCache();
  Start(TAVREL_EXE);
  WaitForAnnouncement();
  AddCookieEntries();
  for (int i = 0; i < 3; ++i) ::PostMessageA(main_, WM_CLOSE, 0, 0);
  ExpectPromptCleanExit();
  ExpectEveryCookieEntryPurged();
}

TEST_F(WindowLifetime, ClosingWhileAFetchIsOnTheWireEndsAtOnce) {
  Start(TAVREL_PROBE_EXE);
  WaitForAnnouncement();
  ASSERT_TRUE(SetCaptchaMode("hold"));
  EXPECT_EQ(Request(5), 0);
  ASSERT_TRUE(PollUntil([] { return !RequestsTo(FetchLog(), "booking", kCaptchaPath).empty(); }, 100, 10000))
      << "the fetch never reached the site";
  ::PostMessageA(main_, WM_CLOSE, 0, 0);
  ExpectPromptCleanExit();
  EXPECT_FALSE(FileExists(run_->Directory() + "\\" + kTornDownUnderWorkerFile))
      << "static objects were torn down while the worker still ran";
}

}  // namespace
