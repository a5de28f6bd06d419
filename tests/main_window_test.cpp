// The main window loaded inside the test process, so that the test can take
// away the platform's smallest frame size and drive client areas narrower
// than any window the user could make: the browser's fit to the client area.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "app/main_window.h"
#include "runtime/form.h"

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

class MainWindowInProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavrel::form::Initialise();
    tavrel::form::LoadWindow(MainWindowDescription());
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
