// The window layer in process: loading order, stacking, properties, the
// Label's signal, the HtmlViewer's events as its control reports them, the
// Esc key and the end of the message loop.
#include <gtest/gtest.h>

#include <ole2.h>
#include <exdispid.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/form.h"
#include "runtime/html_viewer.h"
#include "runtime/process_events.h"
#include "tests/support/form_support.h"
#include "tests/support/platform_seam.h"
#include "tests/support/recorded_browser_control.h"

namespace {

using namespace tavrel::form;
using namespace tavrel::test_support;
using Args = std::vector<std::int32_t>;

const tavrel::test_support::Replacement<decltype(&::MessageBoxA)> g_noFatalBox(
    tavrel::bound::MessageBoxAReplacement, &tavrel::test_support::PrintFatalBox);

struct Seen {
  int event;
  bool windowVisible;
  bool labelVisible;
  bool viewerVisible;
  RECT outer;   // the window's placement on the screen
  SIZE client;  // its client area
};
std::vector<Seen> g_seen;
const WindowDescription* g_current = nullptr;
EventResult g_labelAnswer;
Args g_labelArgs;
EventResult g_newWindowAnswer;
std::vector<std::string> g_completedUrls;
bool g_quitQueuedWhileClosing = true;
bool g_childrenAliveWhileClosing = false;

void Record(int event) {
  Form* form = FindLoadedWindow(*g_current);
  if (form == nullptr) return;
  // The units' own visible flags: while the window is hidden, no child
  // counts as visible on the screen.
  auto flagged = [](HWND window) { return (::GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; };
  RECT outer{};
  ::GetWindowRect(form->Window(), &outer);
  g_seen.push_back({event, ::IsWindowVisible(form->Window()) != FALSE, flagged(form->UnitNamed("label").Window()),
                    flagged(form->UnitNamed("viewer").Window()), outer,
                    SIZE{form->ClientWidth(), form->ClientHeight()}});
}

WindowDescription MakeDescription(bool escCloses) {
  WindowDescription d = TestWindowDescription("TavrelFormTestWindow");
  d.escCloses = escCloses;
  d.events = {
      {kEventCreated, [](const Args&) -> EventResult { Record(kEventCreated); return std::nullopt; }},
      {kEventMoved, [](const Args&) -> EventResult { Record(kEventMoved); return std::nullopt; }},
      {kEventSizeChanged, [](const Args&) -> EventResult { Record(kEventSizeChanged); return std::nullopt; }},
      {kEventWillBeDestroyed, [](const Args&) -> EventResult {
         MSG quit;
         g_quitQueuedWhileClosing = ::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
         Form* form = FindLoadedWindow(*g_current);
         g_childrenAliveWhileClosing = form != nullptr && ::IsWindow(form->UnitNamed("label").Window()) &&
                                       ::IsWindow(form->UnitNamed("viewer").Window());
         return std::nullopt;
       }},
  };
  d.units[0].events = {{kLabelEventSignal, [](const Args& args) -> EventResult {
                          g_labelArgs = args;
                          return g_labelAnswer;
                        }}};
  d.units[1].events = {
      {kHtmlEventNavigateComplete, [](const Args&) -> EventResult {
         g_completedUrls.push_back(FindLoadedWindow(*g_current)->UnitNamed("viewer").TextProperty(kHtmlPropUrl));
         return std::nullopt;
       }},
      {kHtmlEventNewWindow, [](const Args&) -> EventResult { return g_newWindowAnswer; }},
  };
  return d;
}

class FormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Initialise(); }
  void SetUp() override {
    g_seen.clear();
    g_current = &description_;
    form_ = LoadWindow(description_);
    ASSERT_NE(form_, nullptr);
  }
  void TearDown() override {
    if (FindLoadedWindow(description_) != nullptr) ::DestroyWindow(form_->Window());
    DropQuitMessages();
  }
  Unit& UnitOf(const char* name) { return form_->UnitNamed(name); }
  HtmlViewerUnit& Viewer() { return static_cast<HtmlViewerUnit&>(UnitOf("viewer")); }

  WindowDescription description_ = MakeDescription(true);
  Form* form_ = nullptr;
};

TEST_F(FormTest, LoadRaisesCreatedMovedSizeChangedOnceEachThenShowsTheWindow) {
  // Whatever showing sent is in; nothing of it may raise an event again.
  tavrel::ProcessPendingMessages();
  ASSERT_EQ(g_seen.size(), 3u);
  // The window's own creation raised nothing: the first event is created.
  EXPECT_EQ(g_seen[0].event, kEventCreated);
  EXPECT_EQ(g_seen[1].event, kEventMoved);
  EXPECT_EQ(g_seen[2].event, kEventSizeChanged);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(g_seen[i].windowVisible) << "event " << g_seen[i].event << " came after showing";
    EXPECT_FALSE(g_seen[i].labelVisible);
    EXPECT_TRUE(g_seen[i].viewerVisible) << "visible units are shown before the events";
  }
  EXPECT_TRUE(::IsWindowVisible(form_->Window()));
  EXPECT_EQ(FindLoadedWindow(description_), form_);
}

TEST_F(FormTest, CentredWithItsOuterSizeAndUnitsStackedInOrder) {
  RECT outer{};
  ::GetWindowRect(form_->Window(), &outer);
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(outer.bottom - outer.top, 300);
  EXPECT_EQ(outer.left, (::GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
  EXPECT_EQ(outer.top, (::GetSystemMetrics(SM_CYSCREEN) - 300) / 2);
  LONG style = ::GetWindowLongA(form_->Window(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_SYSMENU);

  HWND first = ::GetWindow(form_->Window(), GW_CHILD);
  EXPECT_EQ(first, UnitOf("label").Window());
  EXPECT_EQ(::GetWindow(first, GW_HWNDNEXT), UnitOf("viewer").Window());
  EXPECT_EQ(::GetWindow(UnitOf("viewer").Window(), GW_HWNDNEXT), UnitOf("skin").Window());
  EXPECT_EQ(::GetWindow(UnitOf("skin").Window(), GW_HWNDNEXT), nullptr);
  EXPECT_TRUE(::GetWindowLongA(UnitOf("viewer").Window(), GWL_STYLE) & WS_TABSTOP);
  // The browser control's window sits directly in the viewer's window and
  // fills it.
  HWND control = ::GetWindow(UnitOf("viewer").Window(), GW_CHILD);
  ASSERT_NE(control, nullptr);
  RECT controlRect{}, viewerClient{};
  ::GetWindowRect(control, &controlRect);
  ::GetClientRect(UnitOf("viewer").Window(), &viewerClient);
  EXPECT_EQ(controlRect.right - controlRect.left, viewerClient.right);
  EXPECT_EQ(controlRect.bottom - controlRect.top, viewerClient.bottom);
}

TEST_F(FormTest, PlacementPropertiesClampAndKeepTheOtherDimension) {
  Unit& label = UnitOf("label");
  struct Case {
    int number;
    std::int32_t written;
    std::int32_t read;
  };
  const Case cases[] = {
      {kPropLeft, 7, 7},          {kPropLeft, 40000, 32627}, {kPropLeft, -40000, -32627},
      {kPropTop, -3, -3},         {kPropTop, 32628, 32627},  {kPropWidth, 25, 25},
      {kPropWidth, -5, 0},        {kPropWidth, 40000, 32627}, {kPropHeight, 0, 0},
      {kPropHeight, 32627, 32627}, {kPropHeight, -1, 0},
  };
  for (const Case& c : cases) {
    std::int32_t before[4];
    for (int n = 0; n < 4; ++n) before[n] = label.IntProperty(n);
    label.SetIntProperty(c.number, c.written);
    EXPECT_EQ(label.IntProperty(c.number), c.read) << "property " << c.number << " := " << c.written;
    for (int n = 0; n < 4; ++n) {
      if (n != c.number) {
        EXPECT_EQ(label.IntProperty(n), before[n]) << "property " << n << " moved too";
      }
    }
  }
  // The window's own placement is in screen coordinates.
  form_->SetIntProperty(kPropLeft, 10);
  form_->SetIntProperty(kPropTop, 20);
  RECT outer{};
  ::GetWindowRect(form_->Window(), &outer);
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(form_->IntProperty(kPropWidth), 400);
  RECT client{};
  ::GetClientRect(form_->Window(), &client);
  EXPECT_EQ(form_->ClientWidth(), client.right);
  EXPECT_EQ(form_->ClientHeight(), client.bottom);
}

TEST_F(FormTest, LabelTurnsItsMessageIntoTheSignalAndAnswersWithTheHandlersValue) {
  HWND label = UnitOf("label").Window();
  struct Case {
    EventResult answer;
    LRESULT expected;
  };
  for (const Case& c : {Case{std::nullopt, 0}, Case{42, 42}, Case{-1, -1}, Case{0, 0}}) {
    g_labelAnswer = c.answer;
    g_labelArgs.clear();
    LRESULT result = ::SendMessageA(label, kLabelSignalMessage, 0xFFFFFFFFu, 88);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(g_labelArgs, (Args{-1, 88}));
  }
  // Other messages raise nothing.
  g_labelArgs.clear();
  ::SendMessageA(label, kLabelSignalMessage + 1, 1, 2);
  EXPECT_TRUE(g_labelArgs.empty());
}

TEST_F(FormTest, ViewerReportsEachCompletedNavigationWithItsOwnAddress) {
  IDispatch* sink = Viewer().EventSink();
  ASSERT_NE(sink, nullptr);
  g_completedUrls.clear();
  for (const wchar_t* address : {L"http://127.0.1.2/a", L"http://127.0.1.2/frame", L"about:blank"}) {
    EXPECT_EQ(InvokeNavigateComplete(sink, address), S_OK);
  }
  EXPECT_EQ(g_completedUrls, (std::vector<std::string>{"http://127.0.1.2/a", "http://127.0.1.2/frame", "about:blank"}));
  // Outside the event the address is no longer the last one reported.
  EXPECT_NE(Viewer().TextProperty(kHtmlPropUrl), "about:blank");
}

TEST_F(FormTest, ViewerKeepsTheLastStatusTextAndRefusesANewWindowOnlyOnFalse) {
  IDispatch* sink = Viewer().EventSink();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(Viewer().TextProperty(kHtmlPropStatusText), "");
  for (const wchar_t* text : {L"first", L"http://127.0.1.2/x", L""}) {
    VARIANT v = Bstr(text);
    Invoke(sink, DISPID_STATUSTEXTCHANGE, {v});
    ::VariantClear(&v);
    std::wstring wide(text);
    EXPECT_EQ(Viewer().TextProperty(kHtmlPropStatusText), std::string(wide.begin(), wide.end()));
  }
  struct Case {
    EventResult answer;
    VARIANT_BOOL cancel;
  };
  for (const Case& c : {Case{0, VARIANT_TRUE}, Case{1, VARIANT_FALSE}, Case{std::nullopt, VARIANT_FALSE}}) {
    g_newWindowAnswer = c.answer;
    EXPECT_EQ(InvokeNewWindow(sink), c.cancel);
  }
  // A malformed call is refused, not followed.
  DISPPARAMS none{nullptr, nullptr, 2, 0};
  EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(FormTest, WritingUrlNavigatesAndReadsBackOutsideEvents) {
  Viewer().SetTextProperty(kHtmlPropUrl, "http://127.0.1.2/productv2/book/a/7");
  EXPECT_EQ(Viewer().TextProperty(kHtmlPropUrl), "http://127.0.1.2/productv2/book/a/7");
  // StatusText is read-only.
  Viewer().SetTextProperty(kHtmlPropStatusText, "written");
  EXPECT_NE(Viewer().TextProperty(kHtmlPropStatusText), "written");
}

TEST_F(FormTest, ClosingRaisesWillBeDestroyedWithChildrenAliveAndQuitsAfterwards) {
  g_quitQueuedWhileClosing = true;
  g_childrenAliveWhileClosing = false;
  ::PostMessageA(form_->Window(), WM_CLOSE, 0, 0);
  RunMessageLoop();  // ends on the quit message posted after the last window
  EXPECT_FALSE(g_quitQueuedWhileClosing);
  EXPECT_TRUE(g_childrenAliveWhileClosing);
  EXPECT_EQ(FindLoadedWindow(description_), nullptr);
  EXPECT_FALSE(AnyWindowExists());
}

TEST_F(FormTest, EscWithoutModifierClosesTheWindow) {
  ::PostMessageA(form_->Window(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  tavrel::ProcessPendingMessages();
  EXPECT_NE(FindLoadedWindow(description_), nullptr) << "only Esc closes";
  ::PostMessageA(form_->Window(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  tavrel::ProcessPendingMessages();
  EXPECT_EQ(FindLoadedWindow(description_), nullptr);
}

// Windows gives a process's first plain show of a window the show command
// that its launcher asked for (STARTF_USESHOWWINDOW: a shortcut set to
// "Maximized" or "Minimized", a partner that starts the program with
// SW_SHOWMAXIMIZED). Wine does not, so the test does.
int g_launcherShowCommand = SW_SHOW;
bool g_launcherCommandTaken = false;
BOOL WINAPI ShowAsTheLauncherAsked(HWND window, int command) {
  if (!g_launcherCommandTaken && command == SW_SHOW) {
    g_launcherCommandTaken = true;
    command = g_launcherShowCommand;
  }
  return tavrel::bound::ShowWindowBound()(window, command);
}

TEST(FormFirstShow, AShowThatChangesThePlacementRaisesTheMatchingEventsOnce) {
  Initialise();
  static const WindowDescription description = MakeDescription(true);
  g_current = &description;
  tavrel::test_support::Replacement<decltype(&::ShowWindow)> launcher(tavrel::bound::ShowWindowReplacement,
                                                                       &ShowAsTheLauncherAsked);
  struct Case {
    int command;
    const char* name;
    BOOL(WINAPI* inState)(HWND);
  };
  const Case cases[] = {{SW_SHOWMAXIMIZED, "maximised", &::IsZoomed}, {SW_SHOWMINNOACTIVE, "minimised", &::IsIconic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    g_launcherShowCommand = c.command;
    g_launcherCommandTaken = false;
    DropQuitMessages();
    Form* form = LoadWindow(description);
    ASSERT_NE(form, nullptr);
    HWND window = form->Window();
    WindowGone gone(window);
    // What the show raised is in when loading returns. (Messages are not let
    // run first: without a window manager, Wine later puts a maximised window
    // back where its X window stands, which is no part of the show.)
    EXPECT_TRUE(g_launcherCommandTaken);
    EXPECT_TRUE(c.inState(window));

    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].event, kEventCreated);
    EXPECT_EQ(g_seen[1].event, kEventMoved);
    EXPECT_EQ(g_seen[2].event, kEventSizeChanged);
    const RECT loaded = g_seen[2].outer;
    RECT shown{};
    ::GetWindowRect(window, &shown);
    const bool moved = shown.left != loaded.left || shown.top != loaded.top;
    std::vector<Seen> fromShow(g_seen.begin() + 3, g_seen.end());
    EXPECT_EQ(std::count_if(fromShow.begin(), fromShow.end(), [](const Seen& s) { return s.event == kEventMoved; }),
              moved ? 1 : 0);
    const auto sized = std::find_if(fromShow.begin(), fromShow.end(),
                                    [](const Seen& s) { return s.event == kEventSizeChanged; });
    ASSERT_NE(sized, fromShow.end()) << "the show's new size raised no size-changed event";
    EXPECT_EQ(std::count_if(fromShow.begin(), fromShow.end(),
                            [](const Seen& s) { return s.event == kEventSizeChanged; }),
              1);
    // The handler saw the size the window was shown with.
    EXPECT_EQ(sized->client.cx, form->ClientWidth());
    EXPECT_EQ(sized->client.cy, form->ClientHeight());
    EXPECT_NE(sized->client.cx, g_seen[2].client.cx);
  }
}

class FormWithoutEscTest : public FormTest {
 protected:
  FormWithoutEscTest() { description_ = MakeDescription(false); }
};

TEST_F(FormWithoutEscTest, EscLeavesTheWindowOpen) {
  ::PostMessageA(form_->Window(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  tavrel::ProcessPendingMessages();
  EXPECT_NE(FindLoadedWindow(description_), nullptr);
}

}  // namespace

// ---------------------------------------------------------------- handlers
// that close the window. The test runs with Wine's heap checking, which fills
// freed blocks, so that a use of a freed form or unit shows as a fault.
namespace {

enum class CloseIn { kCreated, kSizeChanged, kLabelSignal, kNavigateComplete, kNewWindow, kWillBeDestroyed };

CloseIn g_closeIn = CloseIn::kCreated;
const WindowDescription* g_closingDescription = nullptr;
std::vector<CloseIn> g_handled;  // each handler that ran, in order
int g_willBeDestroyed = 0;
bool g_purgeRanToItsEnd = false;
bool g_childrenKeptThroughLateCloses = false;

HWND ClosingWindow() {
  Form* form = FindLoadedWindow(*g_closingDescription);
  return form != nullptr ? form->Window() : nullptr;
}

// What a partner does when it answers with a synchronous close.
void HandledThenClose(CloseIn where) {
  g_handled.push_back(where);
  if (g_closeIn == where) ::SendMessageA(ClosingWindow(), WM_CLOSE, 0, 0);
}

WindowDescription MakeClosingDescription() {
  WindowDescription d = MakeDescription(true);
  d.className = "TavrelFormClosingTestWindow";
  d.events = {
      {kEventCreated, [](const Args&) -> EventResult { HandledThenClose(CloseIn::kCreated); return std::nullopt; }},
      {kEventSizeChanged, [](const Args&) -> EventResult { HandledThenClose(CloseIn::kSizeChanged); return std::nullopt; }},
      {kEventWillBeDestroyed, [](const Args&) -> EventResult {
         g_handled.push_back(CloseIn::kWillBeDestroyed);
         ++g_willBeDestroyed;
         if (g_closeIn == CloseIn::kWillBeDestroyed && g_willBeDestroyed == 1) {
           // A second Esc or a partner's second close arrives while the
           // closing handler lets messages run, as the purge does.
           HWND window = ClosingWindow();
           HWND label = ::GetWindow(window, GW_CHILD);
           ::PostMessageA(window, WM_CLOSE, 0, 0);
           ::PostMessageA(window, WM_CLOSE, 0, 0);
           tavrel::ProcessPendingMessages();
           tavrel::ProcessPendingMessages();
           // The units are destroyed only after this handler has returned.
           g_childrenKeptThroughLateCloses = ::IsWindow(label) && ::GetWindow(window, GW_CHILD) == label;
           // Destroying it again from here is no second destruction either.
           ::DestroyWindow(window);
         }
         g_purgeRanToItsEnd = true;
         return std::nullopt;
       }},
  };
  d.units[0].events = {{kLabelEventSignal, [](const Args&) -> EventResult {
                          HandledThenClose(CloseIn::kLabelSignal);
                          return 7;
                        }}};
  d.units[1].events = {
      {kHtmlEventNavigateComplete, [](const Args&) -> EventResult {
         HandledThenClose(CloseIn::kNavigateComplete);
         return std::nullopt;
       }},
      {kHtmlEventNewWindow, [](const Args&) -> EventResult {
         HandledThenClose(CloseIn::kNewWindow);
         return 0;
       }},
  };
  return d;
}

// A close that arrives while the control is inside a call to its event sink
// waits until that call has returned: the control is not closed under its
// own feet.
void ExpectControlOpenAfterItsEvent(HWND window, const tavrel::test_support::RecordedBrowserControls& controls) {
  EXPECT_TRUE(::IsWindow(window)) << "the window closed inside the control's event";
  EXPECT_TRUE(controls.Closings().empty()) << "the control was closed inside its own event: "
                                           << ::testing::PrintToString(controls.Closings());
}

TEST(FormClosedByItsHandler, EveryEventSurvivesAHandlerThatClosesTheWindow) {
  Initialise();
  tavrel::test_support::RecordedBrowserControls controls;
  static const WindowDescription description = MakeClosingDescription();
  g_closingDescription = &description;
  struct Case {
    CloseIn where;
    const char* name;
  };
  const Case cases[] = {
      {CloseIn::kCreated, "created"},
      {CloseIn::kSizeChanged, "size changed at load"},
      {CloseIn::kLabelSignal, "Label signal"},
      {CloseIn::kNavigateComplete, "navigation complete"},
      {CloseIn::kNewWindow, "new window"},
      {CloseIn::kWillBeDestroyed, "a second and third close, then a destroy, while closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_closeIn = c.where;
    g_handled.clear();
    g_willBeDestroyed = 0;
    g_purgeRanToItsEnd = false;
    g_childrenKeptThroughLateCloses = false;
    controls.Clear();
    DropQuitMessages();

    Form* form = LoadWindow(description);
    const bool closedDuringLoad = c.where == CloseIn::kCreated || c.where == CloseIn::kSizeChanged;
    if (closedDuringLoad) {
      EXPECT_EQ(form, nullptr) << "loading returns no form for a window that a handler closed";
      // Nothing after the closing handler: no size-changed after a created
      // that closed, and the window is never shown.
      EXPECT_EQ(g_handled.back(), CloseIn::kWillBeDestroyed);
      EXPECT_EQ(std::count(g_handled.begin(), g_handled.end(), c.where), 1);
    } else {
      ASSERT_NE(form, nullptr);
      HWND window = form->Window();
      IDispatch* sink = static_cast<HtmlViewerUnit&>(form->UnitNamed("viewer")).EventSink();
      ASSERT_NE(sink, nullptr);
      sink->AddRef();  // as the control holds the sink while it calls it
      switch (c.where) {
        case CloseIn::kLabelSignal:
          EXPECT_EQ(::SendMessageA(form->UnitNamed("label").Window(), kLabelSignalMessage, 1, 2), 7)
              << "the handler's value still answers the message";
          break;
        case CloseIn::kNavigateComplete:
          EXPECT_EQ(InvokeNavigateComplete(sink, L"http://127.0.1.2/closing"), S_OK);
          ExpectControlOpenAfterItsEvent(window, controls);
          break;
        case CloseIn::kNewWindow:
          EXPECT_EQ(InvokeNewWindow(sink), VARIANT_TRUE) << "the new window is refused all the same";
          ExpectControlOpenAfterItsEvent(window, controls);
          break;
        case CloseIn::kWillBeDestroyed:
          ::PostMessageA(window, WM_CLOSE, 0, 0);
          tavrel::ProcessPendingMessages();
          break;
        default:
          break;
      }
      // A close put off by the control's event comes on the loop's next turn.
      tavrel::ProcessPendingMessages();
      // The control may still call its sink after the window has gone: it
      // is detached and answers without raising anything.
      VARIANT text = Bstr(L"late");
      EXPECT_EQ(Invoke(sink, DISPID_STATUSTEXTCHANGE, {text}), S_OK);
      ::VariantClear(&text);
      sink->Release();
      EXPECT_FALSE(::IsWindow(window));
      EXPECT_EQ(std::count(g_handled.begin(), g_handled.end(), c.where), 1);
    }
    // Whenever the window went, its control was closed with it.
    EXPECT_EQ(controls.Closings(), (std::vector<std::string>{"Close", "SetClientSite(null)"}));
    EXPECT_EQ(g_willBeDestroyed, 1) << "the will-be-destroyed event is raised once for the one destruction";
    EXPECT_TRUE(g_purgeRanToItsEnd);
    if (c.where == CloseIn::kWillBeDestroyed) {
      EXPECT_TRUE(g_childrenKeptThroughLateCloses);
    }
    EXPECT_EQ(FindLoadedWindow(description), nullptr) << "the form is gone once its events have returned";
    EXPECT_FALSE(AnyWindowExists());
    MSG quit;
    EXPECT_TRUE(::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop's quit message is posted";
  }
}

// The closes that run inside no loop of the system's act inside their own
// message: the skin's close button, which sends SC_CLOSE from the button's
// release, and Alt+F4, whose default handling posts SC_CLOSE.
TEST(FormClosedByItsHandler, TheSkinsCloseButtonAndAltF4EndTheWindowInsideTheirOwnMessage) {
  Initialise();
  static const WindowDescription description = MakeDescription(true);
  g_current = &description;
  g_closingDescription = &description;
  for (const bool altF4 : {false, true}) {
    SCOPED_TRACE(altF4 ? "Alt+F4" : "the skin's close button");
    DropQuitMessages();
    Form* form = LoadWindow(description);
    ASSERT_NE(form, nullptr);
    HWND window = form->Window();
    if (altF4) {
      // The key with the Alt key down (bit 29), then the one SC_CLOSE that
      // its default handling posted, dispatched as the loop would.
      ::SendMessageA(window, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
      MSG close;
      ASSERT_TRUE(::PeekMessageA(&close, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
      EXPECT_EQ(close.wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
      ::DispatchMessageA(&close);
    } else {
      // The close button sits at the right end of the caption band.
      RECT client{};
      ::GetClientRect(window, &client);
      const LPARAM onClose = MAKELPARAM(client.right - 14, 13);
      ::SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, onClose);
      ::SendMessageA(window, WM_LBUTTONUP, 0, onClose);
    }
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(FindLoadedWindow(description), nullptr);
    if (::IsWindow(window)) ::DestroyWindow(window);
    DropQuitMessages();
  }
}

}  // namespace

namespace {

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(FormLoadFailure, EndsTheProcessWithMinusOneAfterABoxThatShowsAndNoExitRoutine) {
  std::string exe = TAVREL_LOAD_FAILURE_EXE;
  std::string windowsExe = "Z:" + exe;
  for (char& c : windowsExe) {
    if (c == '/') c = '\\';
  }
  const std::string directory = windowsExe.substr(0, windowsExe.find_last_of('\\'));
  const std::string marker = directory + "\\exit-routine-ran";
  const std::string boxFile = directory + "\\fatal-box.txt";
  const std::string quitAtBox = directory + "\\quit-at-box";
  const std::string quitAfterCreation = directory + "\\quit-after-creation";
  const std::string closedInsideBox = directory + "\\closed-inside-box";
  // "载入启动窗口失败" (code page 936).
  const std::string loadFailed = "\xD4\xD8\xC8\xEB\xC6\xF4\xB6\xAF\xB4\xB0\xBF\xDA\xCA\xA7\xB0\xDC";
  struct Case {
    const char* mode;
    std::string boxText;
  };
  const Case cases[] = {
      {"unregistered-class", loadFailed},
      {"ends-after-nccreate", loadFailed},
      {"quit-already-posted", loadFailed},
      {"box-over-a-window", "The window has no unit named missing."},
  };
  for (const auto& [mode, boxText] : cases) {
    SCOPED_TRACE(mode);
    for (const std::string& file : {marker, boxFile, quitAtBox, quitAfterCreation, closedInsideBox}) {
      ::DeleteFileA(file.c_str());
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string command = "\"" + windowsExe + "\" " + mode;
    ASSERT_TRUE(::CreateProcessA(windowsExe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &info));
    ::CloseHandle(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_FALSE(FileExists(marker)) << "the exit routine ran";
    // A window whose creation failed posts no quit message, and the box is
    // shown with none waiting (a waiting one would close it at once).
    EXPECT_FALSE(FileExists(quitAfterCreation)) << "the failed creation posted a quit message";
    EXPECT_FALSE(FileExists(quitAtBox)) << "a quit message was waiting when the box was shown";
    // The box's loop, like the system's others, holds a close off: the
    // process ends with its window as it was.
    EXPECT_FALSE(FileExists(closedInsideBox)) << "a close acted inside the fatal error box's loop";
    HANDLE box = ::CreateFileA(boxFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(box, INVALID_HANDLE_VALUE) << "no fatal error box was shown";
    char bytes[256];
    DWORD read = 0;
    ::ReadFile(box, bytes, sizeof bytes, &read, nullptr);
    ::CloseHandle(box);
    EXPECT_EQ(std::string(bytes, read), boxText);
  }
}

}  // namespace
