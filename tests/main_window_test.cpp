// The main window loaded inside the test process, so that the test can take
// away the platform's smallest frame size and drive client areas narrower
// than any window the user could make: the browser's fit to the client area,
// from the first show on.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "app/main_window.h"
#include "runtime/form.h"
#include "tests/support/platform_seam.h"

namespace {

using tavrel::app::Browser;
using tavrel::app::MainWindow;
using tavrel::app::MainWindowDescription;

WNDPROC g_formProcedure = nullptr;
WNDPROC g_viewerProcedure = nullptr;
std::vector<SIZE> g_viewerSizes;

LRESULT CALLBACK NoSmallestSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = ::CallWindowProcA(g_formProcedure, window, message, wParam, lParam);
  if (message == WM_GETMINMAXINFO) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize = POINT{0, 0};
  }
  return result;
}

LRESULT CALLBACK RecordViewerSizes(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) {
    const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (!(position->flags & SWP_NOSIZE)) g_viewerSizes.push_back(SIZE{position->cx, position->cy});
  }
  return ::CallWindowProcA(g_viewerProcedure, window, message, wParam, lParam);
}

// The window as its first show left it: the program is started as a
// launcher that asked for a maximised window starts it (a shortcut set to
// "Maximized", a partner passing SW_SHOWMAXIMIZED). Windows gives the
// process's first plain show that command; Wine does not, so the test does.
struct FirstShow {
  bool maximised = false;
  SIZE client{};
  RECT viewer{};
};
FirstShow g_firstShow;

BOOL WINAPI ShowMaximisedFirst(HWND window, int command) {
  static bool taken = false;
  if (!taken && command == SW_SHOW) {
    taken = true;
    command = SW_SHOWMAXIMIZED;
  }
  return tavrel::bound::ShowWindowBound()(window, command);
}

RECT RectInParent(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class MainWindowInProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavrel::form::Initialise();
    {
      tavrel::test_support::Replacement<decltype(&::ShowWindow)> launcher(tavrel::bound::ShowWindowReplacement,
                                                                           &ShowMaximisedFirst);
      tavrel::form::LoadWindow(MainWindowDescription());
    }
    if (tavrel::form::FindLoadedWindow(MainWindowDescription()) == nullptr) return;
    // Read before any message runs: without a window manager, Wine later
    // moves a maximised window back where its X window stands.
    HWND main = MainWindow().Window();
    g_firstShow.maximised = ::IsZoomed(main) != FALSE;
    g_firstShow.client = SIZE{MainWindow().ClientWidth(), MainWindow().ClientHeight()};
    g_firstShow.viewer = RectInParent(Browser().Window());
    // The other cases size a restored window.
    ::ShowWindow(main, SW_RESTORE);
  }

  void SetUp() override {
    ASSERT_NE(tavrel::form::FindLoadedWindow(MainWindowDescription()), nullptr);
    main_ = MainWindow().Window();
    viewer_ = Browser().Window();
    if (g_formProcedure == nullptr) {
      g_formProcedure = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrA(main_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoSmallestSize)));
      g_viewerProcedure = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrA(viewer_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordViewerSizes)));
    }
  }

  void SetClientSize(int width, int height) {
    RECT outer{}, client{};
    ::GetWindowRect(main_, &outer);
    ::GetClientRect(main_, &client);
    int frameWidth = (outer.right - outer.left) - client.right;
    int frameHeight = (outer.bottom - outer.top) - client.bottom;
    ::SetWindowPos(main_, nullptr, 0, 0, width + frameWidth, height + frameHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  RECT ViewerRect() const {
    RECT rect{};
    ::GetWindowRect(viewer_, &rect);
    ::MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  HWND main_ = nullptr;
  HWND viewer_ = nullptr;
};

TEST_F(MainWindowInProcess, AWindowMaximisedByItsLauncherFitsTheBrowserToTheMaximisedClientArea) {
  ASSERT_TRUE(g_firstShow.maximised);
  ASSERT_GT(g_firstShow.client.cx, 641) << "the maximised window is no larger";
  EXPECT_EQ(g_firstShow.viewer.left, 5);
  EXPECT_EQ(g_firstShow.viewer.top, 29);
  EXPECT_EQ(g_firstShow.viewer.right - g_firstShow.viewer.left, g_firstShow.client.cx - 10);
  EXPECT_EQ(g_firstShow.viewer.bottom - g_firstShow.viewer.top, g_firstShow.client.cy - 38);
}

TEST_F(MainWindowInProcess, BrowserFitsEveryClientAreaAndNeverGoesNegative) {
  struct Case {
    int clientWidth, clientHeight, viewerWidth, viewerHeight;
  };
  const Case cases[] = {
      {641, 442, 631, 404}, {8, 200, 0, 162}, {9, 37, 0, 0}, {10, 38, 0, 0},
      {11, 39, 1, 1},       {300, 20, 290, 0}, {0, 0, 0, 0},  {641, 442, 631, 404},
  };
  for (const Case& c : cases) {
    SetClientSize(c.clientWidth, c.clientHeight);
    ASSERT_EQ(MainWindow().ClientWidth(), c.clientWidth);
    ASSERT_EQ(MainWindow().ClientHeight(), c.clientHeight);
    RECT rect = ViewerRect();
    EXPECT_EQ(rect.right - rect.left, c.viewerWidth) << "client " << c.clientWidth << "x" << c.clientHeight;
    EXPECT_EQ(rect.bottom - rect.top, c.viewerHeight) << "client " << c.clientWidth << "x" << c.clientHeight;
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 29);
    // The browser control keeps filling the viewer.
    HWND control = ::GetWindow(viewer_, GW_CHILD);
    ASSERT_NE(control, nullptr);
    RECT controlRect{};
    ::GetWindowRect(control, &controlRect);
    EXPECT_EQ(controlRect.right - controlRect.left, c.viewerWidth);
    EXPECT_EQ(controlRect.bottom - controlRect.top, c.viewerHeight);
  }
}

TEST_F(MainWindowInProcess, HeightIsWrittenBeforeWidth) {
  SetClientSize(641, 442);
  g_viewerSizes.clear();
  SetClientSize(500, 300);
  ASSERT_EQ(g_viewerSizes.size(), 2u);
  EXPECT_EQ(g_viewerSizes[0].cx, 631) << "the width is still the old one";
  EXPECT_EQ(g_viewerSizes[0].cy, 262);
  EXPECT_EQ(g_viewerSizes[1].cx, 490);
  EXPECT_EQ(g_viewerSizes[1].cy, 262);
}

}  // namespace
