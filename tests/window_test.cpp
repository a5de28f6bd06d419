// The program end to end: tavrel.exe runs in a directory of its own with a
// config.ini that names this test's partner window, under the local test site.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/partner.h"
#include "tests/support/test_site.h"

namespace {

using tavrel::test_support::AsWindow;
using tavrel::test_support::ConfigNaming;
using tavrel::test_support::PartnerWindow;
using tavrel::test_support::ProgramRun;
using tavrel::test_support::PumpFor;
using tavrel::test_support::PollUntil;
using tavrel::test_support::PumpUntil;

constexpr DWORD kStartTimeoutMs = 20000;


std::string ClassOf(HWND window) {
  char name[256] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

std::string CaptionOf(HWND window) {
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

RECT ClientRectOf(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return rect;
}

// A child's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child) {
  RECT rect{};
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool BookingPageRequested() {
  auto log = tavrel::test_support::FetchLog();
  return !tavrel::test_support::RequestsTo(log, "booking", "/productv2/book/a/7").empty();
}

// Polls the site's log now and then while messages keep running.
bool WaitForBookingPageRequest(DWORD timeoutMs) { return PollUntil(BookingPageRequested, 250, timeoutMs); }

class RunningProgram : public ::testing::Test {
 protected:
  void StartWith(const std::optional<std::string>& config) {
    ASSERT_TRUE(tavrel::test_support::ResetLog()) << "the test site does not answer";
    run_ = std::make_unique<ProgramRun>(TAVREL_EXE, config);
    ASSERT_TRUE(run_->Started());
  }
  // Waits for the Label's announcement; the main window is its parent.
  void WaitForAnnouncement() {
    ASSERT_TRUE(PumpUntil([&] { return !partner_.Received().empty(); }, kStartTimeoutMs))
        << "no message from the program";
    label_ = AsWindow(partner_.Received().front().wParam);
    main_ = ::GetParent(label_);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(main_) != FALSE; }, 5000));
  }

  PartnerWindow partner_;
  std::unique_ptr<ProgramRun> run_;
  HWND label_ = nullptr;
  HWND main_ = nullptr;
};

TEST_F(RunningProgram, AnnouncesItsLabelFirstThenOpensTheBookingPage) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  const auto& first = partner_.Received().front();
  EXPECT_EQ(first.lParam, 88);
  ASSERT_TRUE(::IsWindow(label_));
  EXPECT_FALSE(::IsWindowVisible(label_)) << "the Label is never shown";
  EXPECT_EQ(ClassOf(main_), "ZorbWindow");
  EXPECT_EQ(CaptionOf(main_), "Tavrel");
  EXPECT_EQ(::GetWindow(main_, GW_CHILD), label_) << "the Label's window comes first among the children";
  EXPECT_EQ(partner_.OfKind(88).size(), 1u);
  EXPECT_TRUE(WaitForBookingPageRequest(kStartTimeoutMs)) << "the booking page was not requested";
}

TEST_F(RunningProgram, IsShownAtItsPlaceWithTheBrowserFittedToTheClientArea) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  RECT outer{};
  ::GetWindowRect(main_, &outer);
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  EXPECT_EQ(outer.right - outer.left, 641);
  EXPECT_EQ(outer.bottom - outer.top, 442);

  HWND viewer = ::GetWindow(label_, GW_HWNDNEXT);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(::IsWindowVisible(viewer));
  // The control's window lies directly in the viewer's window.
  EXPECT_NE(::GetWindow(viewer, GW_CHILD), nullptr);
  RECT client = ClientRectOf(main_);
  RECT placed = RectInParent(viewer);
  EXPECT_EQ(placed.left, 5);
  EXPECT_EQ(placed.top, 29);
  EXPECT_EQ(placed.right - placed.left, client.right - 10);
  EXPECT_EQ(placed.bottom - placed.top, client.bottom - 38);

  // Resizing drives the size-changed handler; the outer size is chosen so
  // that the client area takes the size wanted.
  const int frameWidth = (outer.right - outer.left) - client.right;
  const int frameHeight = (outer.bottom - outer.top) - client.bottom;
  struct SizeCase {
    int clientWidth, clientHeight, viewerWidth, viewerHeight;
  };
  const SizeCase cases[] = {
      {641, 442, 631, 404},
      {300, 20, 290, 0},  // height below the margin
      {300, 38, 290, 0},  // exactly the margin
      {300, 39, 290, 1},
      {641, 442, 631, 404},
  };
  // Client areas narrower than the window's smallest frame are tried in
  // process (main_window_test), where the test can lift that limit.
  for (const SizeCase& c : cases) {
    ::SetWindowPos(main_, nullptr, 0, 0, c.clientWidth + frameWidth, c.clientHeight + frameHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT nowClient{};
    PumpUntil(
        [&] {
          nowClient = ClientRectOf(main_);
          return nowClient.right == c.clientWidth && nowClient.bottom == c.clientHeight;
        },
        3000);
    ASSERT_EQ(nowClient.right, c.clientWidth) << "the platform would not size the client area so";
    ASSERT_EQ(nowClient.bottom, c.clientHeight);
    RECT fitted{};
    PumpUntil(
        [&] {
          fitted = RectInParent(viewer);
          return fitted.right - fitted.left == c.viewerWidth && fitted.bottom - fitted.top == c.viewerHeight;
        },
        3000);
    EXPECT_EQ(fitted.right - fitted.left, c.viewerWidth) << "client " << c.clientWidth << "x" << c.clientHeight;
    EXPECT_EQ(fitted.bottom - fitted.top, c.viewerHeight) << "client " << c.clientWidth << "x" << c.clientHeight;
    EXPECT_EQ(fitted.left, 5);
    EXPECT_EQ(fitted.top, 29);
  }
}

TEST_F(RunningProgram, MinimisedGivesAnEmptyBrowserAndRestoringRefitsIt) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  HWND viewer = ::GetWindow(label_, GW_HWNDNEXT);
  ASSERT_NE(viewer, nullptr);
  RECT before = RectInParent(viewer);
  ASSERT_GT(before.right - before.left, 0);

  ::ShowWindow(main_, SW_MINIMIZE);
  RECT placed{};
  bool empty = PumpUntil(
      [&] {
        placed = RectInParent(viewer);
        return placed.right == placed.left && placed.bottom == placed.top;
      },
      3000);
  EXPECT_TRUE(empty) << "minimised: " << placed.right - placed.left << "x" << placed.bottom - placed.top;

  ::ShowWindow(main_, SW_RESTORE);
  bool refitted = PumpUntil(
      [&] {
        RECT client = ClientRectOf(main_);
        placed = RectInParent(viewer);
        return client.right > 10 && placed.right - placed.left == client.right - 10 &&
               placed.bottom - placed.top == client.bottom - 38;
      },
      3000);
  EXPECT_TRUE(refitted);
  EXPECT_EQ(placed.right - placed.left, before.right - before.left);
  EXPECT_EQ(placed.bottom - placed.top, before.bottom - before.top);
}

TEST_F(RunningProgram, EscClosesTheWindowAndTheProgramEndsWithZero) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  ::PostMessageA(main_, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  auto code = run_->WaitForExit(10000);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0u);
  EXPECT_FALSE(::IsWindow(main_));
}

// The skin's drawn buttons in the band above the browser: maximise/restore
// right of centre, close at the right end.
void ClickClient(HWND window, int x, int y) {
  LPARAM at = MAKELPARAM(x, y);
  ::PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageA(window, WM_LBUTTONUP, 0, at);
}

TEST_F(RunningProgram, SkinButtonsMaximiseRestoreAndClose) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  RECT client = ClientRectOf(main_);
  const LONG normalWidth = client.right;
  ClickClient(main_, client.right - 39, 13);
  // The button moves with the client area's right edge: wait for the new size
  // before pressing it again.
  EXPECT_TRUE(PumpUntil([&] { return ::IsZoomed(main_) != FALSE && ClientRectOf(main_).right != normalWidth; }, 3000))
      << "maximise did nothing";
  client = ClientRectOf(main_);
  ClickClient(main_, client.right - 39, 13);
  EXPECT_TRUE(PumpUntil([&] { return ::IsZoomed(main_) == FALSE && ClientRectOf(main_).right == normalWidth; }, 3000))
      << "restore did nothing";
  // A press that ends outside the button does nothing.
  client = ClientRectOf(main_);
  ::PostMessageA(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 14, 13));
  ::PostMessageA(main_, WM_LBUTTONUP, 0, MAKELPARAM(client.right / 2, 200));
  EXPECT_FALSE(run_->WaitForExit(500).has_value());
  ClickClient(main_, client.right - 14, 13);
  auto code = run_->WaitForExit(10000);
  ASSERT_TRUE(code.has_value()) << "close did nothing";
  EXPECT_EQ(*code, 0u);
}

TEST_F(RunningProgram, OtherKeysLeaveTheWindowOpen) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  ::PostMessageA(main_, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageA(main_, WM_KEYDOWN, 'A', 0x001E0001);
  EXPECT_FALSE(run_->WaitForExit(1500).has_value());
  EXPECT_TRUE(::IsWindow(main_));
}

TEST_F(RunningProgram, ACaptchaRequestToTheLabelIsAnsweredWithZeroAtOnce) {
  StartWith(ConfigNaming(partner_.Window()));
  WaitForAnnouncement();
  for (LPARAM kind : {LPARAM{0}, LPARAM{88}, LPARAM{-1}}) {
    DWORD_PTR result = 12345;
    ULONGLONG start = ::GetTickCount64();
    LRESULT sent = ::SendMessageTimeoutA(label_, tavrel::test_support::kPartnerMessage, 7, kind, SMTO_NORMAL, 5000,
                                         &result);
    ULONGLONG took = ::GetTickCount64() - start;
    ASSERT_NE(sent, 0) << "the Label did not answer";
    EXPECT_EQ(result, 0u);
    EXPECT_LT(took, 1000u);
  }
  EXPECT_TRUE(::IsWindow(main_));
}

// config.ini variants, end to end: the handle that reaches the partner, or
// none, and the booking page opens either way.
TEST_F(RunningProgram, WithoutConfigTheBookingPageStillOpens) {
  StartWith(std::nullopt);
  EXPECT_TRUE(WaitForBookingPageRequest(kStartTimeoutMs));
  HWND main = ::FindWindowExA(nullptr, nullptr, "ZorbWindow", "Tavrel");
  EXPECT_NE(main, nullptr);
  EXPECT_TRUE(partner_.Received().empty());
}

TEST_F(RunningProgram, HandleWithBlanksAndTrailingTextStillReachesThePartner) {
  std::string handle = std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(partner_.Window())));
  StartWith("[tx]\r\ndk=  " + handle + "abc\r\n");
  WaitForAnnouncement();
  EXPECT_EQ(partner_.Received().front().lParam, 88);
}

TEST_F(RunningProgram, HandleInFullWidthDigitsReachesThePartner) {
  std::string handle = std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(partner_.Window())));
  std::string fullWidth;
  for (char digit : handle) {
    fullWidth += '\xA3';
    fullWidth += static_cast<char>(0xB0 + (digit - '0'));
  }
  StartWith("[tx]\r\ndk=" + fullWidth + "\r\n");
  WaitForAnnouncement();
  EXPECT_EQ(partner_.Received().front().lParam, 88);
}

TEST_F(RunningProgram, HandleUnderAnotherSectionReachesNobody) {
  StartWith("[other]\r\n" + ConfigNaming(partner_.Window()).substr(6));
  EXPECT_TRUE(WaitForBookingPageRequest(kStartTimeoutMs));
  PumpFor(300);
  EXPECT_TRUE(partner_.Received().empty());
}

}  // namespace
