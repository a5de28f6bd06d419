// A close that arrives while foreign code runs on the window's thread: code
// that is not the program's own forms and units, such as the browser
// control's windows and calls, a top-level window of the thread that is not
// ours, a thread timer's callback, or a message that another thread sends
// straight to one of the control's windows, whether the run time's loop or a
// loop of the system's that a window's default handling runs (moving the form
// or a unit, the form's system menu) dispatches it; and the default handling
// itself, with a partner's close while its own loops run (a press held on the
// caption, the system menu that the taskbar asks for, the caption's close
// box). Foreign code may run a message loop of its own (a menu, a drag, a
// dialog of the page), and a partner's close that arrives meanwhile must not
// tear the control down under it: the close waits until the foreign code has
// returned. A menu open there, or one that opens while the close waits, ends,
// a move is cancelled, a mark that another component's hook left behind does
// not hold closes off (neither before the loop nor inside its wait), keys
// typed into the page reach the control's key translation, and the run
// time's loops pass text to the page as it was sent. Runs with Wine's heap
// checking, which fills freed blocks.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/foreign_code.h"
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

const Replacement<decltype(&::MessageBoxA)> g_noFatalBox(tavrel::bound::MessageBoxAReplacement, &PrintFatalBox);

// Where the foreign code runs.
enum class Entry {
  kControlWindow,        // a message our loop dispatches to the control's own window
  kPageWindow,           // ... to a window deeper inside the control, the page's
  kForeignTopLevel,      // ... to a top-level window of the thread that is not ours
  kThreadTimer,          // a thread timer's callback, called by our loop's dispatch
  kSentByAnotherThread,  // a message another thread sends straight to the control's window
  kKeyTranslation,       // the control's TranslateAccelerator, from our pre-translation
  kPageKeyTranslation,   // ... for a key that was typed into the page's window
  kSinkEvent,            // the control calls our event sink
  kCallIntoControl,      // we call into the control (fitting it to a new size)
};

// How the close arrives while the foreign code runs.
enum class CloseBy {
  kSentFromInside,  // the foreign code sends it itself
  kItsOwnLoop,      // posted, then dispatched by a loop of the foreign code's own
  kAnotherThread,   // another thread sends it while the foreign code runs a loop
};

// Which loop dispatches the message that runs the foreign code.
enum class Loop {
  kTheRunTimes,   // the run time's message loop
  kKeyboardMove,  // the system's, for the form's keyboard move (SC_MOVE)
  kKeyboardMenu,  // the system's, for the form's system menu from the keyboard (SC_KEYMENU, Alt+Space)
  kViewersKeyboardMove,  // the system's, for a keyboard move of a unit's window, the viewer's
};

// What the test does to the window itself.
enum class Then {
  kNothing,
  kDestroyInside,  // destroys it before the foreign code returns
  kDestroyAfter,   // destroys it once the foreign code has returned, before the loop turns
  kShowAMenu,      // once the close is put off, the foreign code shows a popup menu that
                   // tells its owner nothing (TPM_NONOTIFY)
};

const UINT kRunForeignCode = WM_APP + 0x75;
const UINT kShowMenu = WM_APP + 0x76;
const UINT kLookAfterForeignCode = WM_APP + 0x77;
const UINT kLeaveAMark = WM_APP + 0x78;
// WM_POPUPSYSTEMMENU, which the SDK's headers here do not name.
const UINT kPopupSystemMenuMessage = 0x0313;
const wchar_t kForeignClass[] = L"TavrelTestForeignWindow";
const char kLookerClass[] = "TavrelTestLooker";

// The window and its control at one moment.
struct Look {
  bool taken = false;
  bool windowAlive = false;
  std::vector<std::string> closings;
  bool inSystemLoop = false;    // between the form's enter and exit of a system loop
  bool moveOrSizeHeld = false;  // the thread is in a move or size mode
};

struct CaseState {
  CloseBy closeBy = CloseBy::kSentFromInside;
  Loop loop = Loop::kTheRunTimes;
  Then then = Then::kNothing;
  HWND window = nullptr;  // the form's
  HWND loopWindow = nullptr;  // the one whose default handling runs the case's system loop
  HWND menuOwner = nullptr;  // of the foreign code's menu (Then::kShowAMenu)
  Look inside;            // at the end of the foreign code
  Look after;             // once it has returned, before the loop's next turn
  bool endedFormKept = false;  // found after a destroy inside the foreign code
  int willBeDestroyed = 0;
  // When the form's window began to hide, which its destruction does first
  // (and then may wait on the display for a while).
  std::optional<ULONGLONG> hidingAt;
  bool guardExpired = false;
  DWORD menuMs = 0;
  int menusShown = 0;  // menu windows made on the thread
  // The form's system loop: when it began and ended (WM_ENTER/EXITSIZEMOVE,
  // WM_ENTER/EXITMENULOOP), and whether a move held the thread when the
  // foreign code began.
  std::optional<ULONGLONG> systemLoopEntered;
  std::optional<ULONGLONG> systemLoopExited;
  bool moveHeldBeforeTheClose = false;
  std::vector<WPARAM> characters;  // the WM_CHARs that the page's window received
  std::vector<std::pair<HWND, WNDPROC>> subclassed;
};

CaseState g_case;
extern const WindowDescription g_description;  // made below from the test's handlers
const RecordedBrowserControls* g_controls = nullptr;
HWND g_looker = nullptr;

bool MoveOrSizeHeld() {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  return ::GetGUIThreadInfo(::GetCurrentThreadId(), &thread) && (thread.flags & GUI_INMOVESIZE) != 0;
}

Look LookNow() {
  return Look{true, ::IsWindow(g_case.window) != FALSE, g_controls->Closings(),
              g_case.systemLoopEntered.has_value() && !g_case.systemLoopExited.has_value(), MoveOrSizeHeld()};
}

bool IsMenuWindow(HWND window) {
  char className[16] = "";
  ::GetClassNameA(window, className, sizeof className);
  return std::string(className) == "#32768";
}

// Records when the form enters and leaves a loop of the system's, and each
// menu window made on the thread. A thread hook newer than the run time's,
// which passes every call on.
LRESULT CALLBACK WatchSystemLoops(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_NCCREATE && IsMenuWindow(sent->hwnd)) ++g_case.menusShown;
    if (sent->message == WM_WINDOWPOSCHANGING && sent->hwnd == g_case.window && !g_case.hidingAt &&
        (reinterpret_cast<const WINDOWPOS*>(sent->lParam)->flags & SWP_HIDEWINDOW) != 0) {
      g_case.hidingAt = ::GetTickCount64();
    }
    if (sent->hwnd == g_case.loopWindow && g_case.loopWindow != nullptr) {
      if (sent->message == WM_ENTERSIZEMOVE || sent->message == WM_ENTERMENULOOP) {
        g_case.systemLoopEntered = ::GetTickCount64();
      } else if (sent->message == WM_EXITSIZEMOVE || sent->message == WM_EXITMENULOOP) {
        g_case.systemLoopExited = ::GetTickCount64();
      }
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Ends a keyboard move as the user's Return key does: a key message that the
// move's loop takes from the thread's queue.
void EndTheKeyboardMove() { ::PostThreadMessageA(::GetCurrentThreadId(), WM_KEYDOWN, VK_RETURN, 0x001C0001); }

// A thread timer that is killed however its scope ends.
class ThreadTimer {
 public:
  ThreadTimer(UINT milliseconds, TIMERPROC callback) : id_(::SetTimer(nullptr, 0, milliseconds, callback)) {}
  ~ThreadTimer() {
    if (id_ != 0) ::KillTimer(nullptr, id_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

 private:
  UINT_PTR id_ = 0;
};

// A loop of the foreign code's own, as a menu's or a drag's: it dispatches
// whatever comes until the queue is empty or, given an event, until that is
// set (5 s at most).
void RunItsOwnLoop(HANDLE until) {
  const ULONGLONG end = ::GetTickCount64() + 5000;
  for (;;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    if (until == nullptr || ::WaitForSingleObject(until, 0) == WAIT_OBJECT_0 || ::GetTickCount64() >= end) return;
    ::MsgWaitForMultipleObjects(1, &until, FALSE, 50, QS_ALLINPUT);
  }
}

void CALLBACK EndTheMenu(HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); }

// A popup menu of the foreign code's own that tells its owner nothing (no
// notification says that it began), tracked until it ends, or 3 s at most;
// how long it stayed open.
DWORD TrackASilentMenu(HWND owner) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, 1, L"item");
  const ThreadTimer stop(3000, &EndTheMenu);
  const ULONGLONG start = ::GetTickCount64();
  ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, owner, nullptr);
  const auto openMs = static_cast<DWORD>(::GetTickCount64() - start);
  ::DestroyMenu(menu);
  return openMs;
}

// A partner's close while the foreign code runs, by the case's road. At its
// end the foreign code looks at the window and the control, and asks for a
// look right after it has returned.
void CloseWhileForeignCodeRuns() {
  HWND window = g_case.window;
  g_case.moveHeldBeforeTheClose = MoveOrSizeHeld();
  switch (g_case.closeBy) {
    case CloseBy::kSentFromInside:
      ::SendMessageA(window, WM_CLOSE, 0, 0);
      break;
    case CloseBy::kItsOwnLoop:
      ::PostMessageA(window, WM_CLOSE, 0, 0);
      RunItsOwnLoop(nullptr);
      break;
    case CloseBy::kAnotherThread: {
      HANDLE sent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
      std::thread partner([window, sent] {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &result);
        ::SetEvent(sent);
      });
      RunItsOwnLoop(sent);
      partner.join();
      ::CloseHandle(sent);
      break;
    }
  }
  if (g_case.then == Then::kShowAMenu) g_case.menuMs = TrackASilentMenu(g_case.menuOwner);
  g_case.inside = LookNow();
  ::PostMessageA(g_looker, kLookAfterForeignCode, 0, 0);
  // The user ends the move after that; on Windows the close has ended it
  // already, and the key then goes nowhere.
  if (g_case.loop == Loop::kKeyboardMove || g_case.loop == Loop::kViewersKeyboardMove) EndTheKeyboardMove();
  if (g_case.then == Then::kDestroyInside) {
    ::DestroyWindow(window);
    // The form whose close waits stays in memory, ended, until the foreign
    // code has returned.
    g_case.endedFormKept = FindLoadedWindow(g_description) != nullptr;
  }
}

void RunInsideTheControl(const char*) { CloseWhileForeignCodeRuns(); }

void CALLBACK ForeignTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  CloseWhileForeignCodeRuns();
}

// Should nothing else end the form's system loop, this does after 3 s (its
// ThreadTimer kills it when the row ends).
void CALLBACK EndTheSystemLoop(HWND, UINT, UINT_PTR, DWORD) {
  if (g_case.loop == Loop::kKeyboardMenu) {
    ::EndMenu();
  } else {
    EndTheKeyboardMove();
  }
}

// A menu of the page, shown with a partner's close queued before it: the
// menu's loop dispatches the close.
void ShowMenuWithACloseQueued(HWND owner) {
  ::PostMessageA(g_case.window, WM_CLOSE, 0, 0);
  g_case.menuMs = TrackASilentMenu(owner);
  g_case.inside = LookNow();
}

// Whether the condition comes true within 5 s, looked at every millisecond.
template <class Condition>
bool ComesWithin5s(Condition condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    ::Sleep(1);
  }
  return condition();
}

// Whether another thread's message waits to be sent to this thread, within 5 s.
bool ASentMessageWaits() {
  return ComesWithin5s([] { return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; });
}

// What a partner on another thread saw when its close was answered.
struct PartnersAnswer {
  std::atomic<ULONGLONG> at{0};  // when, 0 before it came
  std::atomic<bool> windowAlive{false};
};

void SendThePartnersClose(HWND window, PartnersAnswer& answer) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &result);
  answer.windowAlive = ::IsWindow(window) != FALSE;
  answer.at = ::GetTickCount64();
}

std::atomic<bool> g_partnerMayClose{false};

// The control's window, for kLeaveAMark: lets the partner's close come and
// returns once it waits to be sent, so that the same wait takes it.
void LetThePartnersCloseCome() {
  g_partnerMayClose = true;
  EXPECT_TRUE(ASentMessageWaits()) << "the partner's close did not come";
}

// The procedure of the test's foreign windows, in Unicode as the page's is,
// and of the control's windows that it subclasses.
LRESULT CALLBACK ForeignProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunForeignCode:
      CloseWhileForeignCodeRuns();
      return 0;
    case kShowMenu:
      ShowMenuWithACloseQueued(window);
      return 0;
    case kLeaveAMark:
      LetThePartnersCloseCome();
      return 0;
    case WM_CHAR:
      g_case.characters.push_back(wParam);
      return 0;
    default:
      break;
  }
  for (const auto& [subclassed, original] : g_case.subclassed) {
    if (subclassed == window) return ::CallWindowProcW(original, window, message, wParam, lParam);
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK LookerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLookAfterForeignCode) {
    g_case.after = LookNow();
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClasses() {
  WNDCLASSW foreign{};
  foreign.lpfnWndProc = &ForeignProcedure;
  foreign.hInstance = ::GetModuleHandleW(nullptr);
  foreign.lpszClassName = kForeignClass;
  ::RegisterClassW(&foreign);  // fails harmlessly when already registered
  WNDCLASSA looker{};
  looker.lpfnWndProc = &LookerProcedure;
  looker.hInstance = ::GetModuleHandleA(nullptr);
  looker.lpszClassName = kLookerClass;
  ::RegisterClassA(&looker);
}

void Subclass(HWND window) {
  auto original = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProcedure)));
  g_case.subclassed.emplace_back(window, original);
}

// The page's own window, deeper inside the control than the control's own:
// the deepest first child below that, subclassed in Unicode; or, where the
// control has laid out none (the platform's control here shows no page), one
// made inside the control's window.
HWND PageWindowOf(HWND controlWindow) {
  HWND deepest = controlWindow;
  for (HWND child = ::GetWindow(deepest, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_CHILD)) {
    deepest = child;
  }
  if (deepest != controlWindow) {
    Subclass(deepest);
    return deepest;
  }
  return ::CreateWindowExW(0, kForeignClass, L"page", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, controlWindow, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

WindowDescription MakeDescription() {
  WindowDescription d = TestWindowDescription("TavrelForeignCodeTestWindow");
  d.events = {{kEventWillBeDestroyed, [](const Args&) -> EventResult {
                 ++g_case.willBeDestroyed;
                 return std::nullopt;
               }}};
  d.units[1].events = {{kHtmlEventNavigateComplete, [](const Args&) -> EventResult {
                          CloseWhileForeignCodeRuns();
                          return std::nullopt;
                        }}};
  return d;
}

const WindowDescription g_description = MakeDescription();

void CALLBACK GuardExpired(HWND, UINT, UINT_PTR, DWORD) {
  g_case.guardExpired = true;
  ::PostQuitMessage(0);
}

// The run time's loop until its quit message, or 10 s at most.
void RunTheLoop() {
  const ThreadTimer guard(10000, &GuardExpired);
  RunMessageLoop();
}

// The window after a close that foreign code held off, once the loop has
// run: closed once, its control closed once, nothing left over.
void ExpectClosedOnce(const WindowDescription& description) {
  EXPECT_FALSE(g_case.guardExpired) << "the loop did not end on the quit message of the window's end";
  EXPECT_FALSE(::IsWindow(g_case.window));
  EXPECT_EQ(g_controls->Closings(), (std::vector<std::string>{"Close", "SetClientSite(null)"}));
  EXPECT_EQ(g_case.willBeDestroyed, 1);
  EXPECT_EQ(FindLoadedWindow(description), nullptr);
  MSG leftOver;
  EXPECT_FALSE(::PeekMessageA(&leftOver, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a second quit message";
  ExpectHeapsIntact();
}

struct Case;

class ForeignCode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Initialise();
    RegisterClasses();
    g_looker = ::CreateWindowExA(0, kLookerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
    ::SetWindowsHookExW(WH_CALLWNDPROC, &WatchSystemLoops, nullptr, ::GetCurrentThreadId());
  }

  // Loads the window for one case; the viewer's control window, or null.
  HWND Load(CloseBy closeBy, Then then, Loop loop = Loop::kTheRunTimes) {
    g_case = CaseState{};
    g_case.closeBy = closeBy;
    g_case.loop = loop;
    g_case.then = then;
    controls_.Clear();
    DropQuitMessages();
    Form* form = LoadWindow(g_description);
    if (form == nullptr) return nullptr;
    g_case.window = form->Window();
    g_case.loopWindow = g_case.window;
    viewer_ = &static_cast<HtmlViewerUnit&>(form->UnitNamed("viewer"));
    return ::GetWindow(viewer_->Window(), GW_CHILD);
  }

  // Loads the window, which goes when the test ends, and gives the page's
  // window inside its control, or null.
  HWND LoadAndFindPage() {
    HWND controlWindow = Load(CloseBy::kSentFromInside, Then::kNothing);
    if (g_case.window == nullptr) return nullptr;
    gone_.emplace(g_case.window);
    return controlWindow != nullptr ? PageWindowOf(controlWindow) : nullptr;
  }

  void RunCase(const Case& c);

  RecordedBrowserControls controls_;
  HtmlViewerUnit* viewer_ = nullptr;

 private:
  void SetUp() override { g_controls = &controls_; }
  void TearDown() override { gone_.reset(); }
  std::optional<WindowGone> gone_;
};

struct Case {
  Entry entry;
  CloseBy closeBy;
  Then then;
  std::string name;
  Loop loop = Loop::kTheRunTimes;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {Entry::kControlWindow, CloseBy::kSentFromInside, Then::kNothing, "the control's window"},
      {Entry::kControlWindow, CloseBy::kItsOwnLoop, Then::kNothing, "the control's window, its own loop"},
      {Entry::kKeyTranslation, CloseBy::kSentFromInside, Then::kNothing, "the control's key translation"},
      {Entry::kPageKeyTranslation, CloseBy::kSentFromInside, Then::kNothing,
       "the control's key translation of a key typed into the page"},
      {Entry::kSinkEvent, CloseBy::kSentFromInside, Then::kNothing, "a sink event"},
      {Entry::kCallIntoControl, CloseBy::kSentFromInside, Then::kNothing, "our call into the control"},
      {Entry::kControlWindow, CloseBy::kSentFromInside, Then::kDestroyInside,
       "put off, then destroyed inside the control's code"},
      {Entry::kSinkEvent, CloseBy::kSentFromInside, Then::kDestroyAfter,
       "put off, then destroyed before the loop turns"},
      {Entry::kForeignTopLevel, CloseBy::kSentFromInside, Then::kDestroyInside,
       "a foreign top-level window: put off, then destroyed inside"},
  };
  using Entries = std::vector<std::pair<Entry, const char*>>;
  using Roads = std::vector<std::pair<CloseBy, const char*>>;
  auto cross = [&cases](const Entries& entries, const Roads& roads, Loop loop, const char* loopName,
                        Then then = Then::kNothing, const char* thenName = nullptr) {
    for (const auto& [entry, entryName] : entries) {
      for (const auto& [road, roadName] : roads) {
        std::string name = entryName;
        if (loopName != nullptr) name = name + ", " + loopName;
        name = name + ", " + roadName;
        if (thenName != nullptr) name = name + ", " + thenName;
        cases.push_back({entry, road, then, name, loop});
      }
    }
  };
  const std::pair<CloseBy, const char*> sentFromInside{CloseBy::kSentFromInside, "sent from inside"};
  const std::pair<CloseBy, const char*> itsOwnLoop{CloseBy::kItsOwnLoop, "posted and dispatched by its own loop"};
  const std::pair<CloseBy, const char*> anotherThread{CloseBy::kAnotherThread,
                                                      "sent by another thread during its own loop"};
  cross({{Entry::kPageWindow, "the page's window"},
         {Entry::kForeignTopLevel, "a top-level window of the thread that is not ours"},
         {Entry::kThreadTimer, "a thread timer's callback"},
         {Entry::kSentByAnotherThread, "a message another thread sends to the control's window"}},
        {sentFromInside, itsOwnLoop, anotherThread}, Loop::kTheRunTimes, nullptr);
  // A menu that begins only after the close was put off.
  cross({{Entry::kPageWindow, "the page's window"},
         {Entry::kForeignTopLevel, "a top-level window of the thread that is not ours"},
         {Entry::kThreadTimer, "a thread timer's callback"}},
        {anotherThread}, Loop::kTheRunTimes, nullptr, Then::kShowAMenu,
        "then a popup menu that tells its owner nothing");
  // Entries that posted messages reach, dispatched by a loop of the system's
  // that the form's default handling runs.
  const Entries posted = {{Entry::kControlWindow, "the control's window"},
                          {Entry::kForeignTopLevel, "a top-level window of the thread that is not ours"},
                          {Entry::kThreadTimer, "a thread timer's callback"}};
  cross(posted, {sentFromInside, itsOwnLoop}, Loop::kKeyboardMove, "dispatched by the form's keyboard move");
  cross(posted, {sentFromInside, itsOwnLoop}, Loop::kKeyboardMenu,
        "dispatched by the form's system menu from the keyboard");
  // A unit's default handling is the system's code as much as the form's.
  cross({{Entry::kThreadTimer, "a thread timer's callback"}}, {sentFromInside}, Loop::kViewersKeyboardMove,
        "dispatched by the viewer's keyboard move");
  return cases;
}

// One row: the window loaded, the foreign code run by the row's entry and
// loop, the close by its road, the loop run to the window's end. A failed
// assertion ends the row only.
void ForeignCode::RunCase(const Case& c) {
  HWND controlWindow = Load(c.closeBy, c.then, c.loop);
  ASSERT_NE(g_case.window, nullptr);
  WindowGone gone(g_case.window);
  ASSERT_NE(controlWindow, nullptr);
  // The foreign top-level window, which also owns a menu of code that has
  // no window of its own (a thread timer's).
  HWND topLevel = nullptr;
  if (c.entry == Entry::kForeignTopLevel || c.then == Then::kShowAMenu) {
    topLevel = ::CreateWindowExW(0, kForeignClass, L"popup", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    g_case.menuOwner = topLevel;
  }
  std::jthread sender;  // joined however the case ends
  std::optional<ThreadTimer> systemLoopGuard;
  if (c.loop != Loop::kTheRunTimes) {
    // Taken before the entry's message, which the system's loop then takes.
    if (c.loop == Loop::kViewersKeyboardMove) g_case.loopWindow = viewer_->Window();
    const WPARAM command = c.loop == Loop::kKeyboardMenu ? SC_KEYMENU : SC_MOVE;
    ::PostMessageA(g_case.loopWindow, WM_SYSCOMMAND, command, c.loop == Loop::kKeyboardMenu ? VK_SPACE : 0);
    systemLoopGuard.emplace(3000, &EndTheSystemLoop);
  }
  switch (c.entry) {
    case Entry::kControlWindow:
      Subclass(controlWindow);
      ::PostMessageA(controlWindow, kRunForeignCode, 0, 0);
      break;
    case Entry::kPageWindow: {
      HWND page = PageWindowOf(controlWindow);
      ASSERT_NE(page, nullptr);
      g_case.menuOwner = page;
      ::PostMessageA(page, kRunForeignCode, 0, 0);
      break;
    }
    case Entry::kForeignTopLevel:
      ASSERT_NE(topLevel, nullptr);
      ::PostMessageA(topLevel, kRunForeignCode, 0, 0);
      break;
    case Entry::kThreadTimer:
      ASSERT_NE(::SetTimer(nullptr, 0, 10, &ForeignTimer), 0u);
      break;
    case Entry::kSentByAnotherThread:
      Subclass(controlWindow);
      sender = std::jthread([controlWindow] {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(controlWindow, kRunForeignCode, 0, 0, SMTO_NORMAL, 20000, &result);
      });
      break;
    case Entry::kKeyTranslation:
      controls_.RunInsideControlOnce(&RunInsideTheControl);
      ::PostMessageA(controlWindow, WM_KEYDOWN, VK_F9, 0x00430001);
      break;
    case Entry::kPageKeyTranslation: {
      HWND page = PageWindowOf(controlWindow);
      ASSERT_NE(page, nullptr);
      ASSERT_NE(page, controlWindow);
      controls_.RunInsideControlOnce(&RunInsideTheControl);
      ::PostMessageA(page, WM_KEYDOWN, VK_TAB, 0x000F0001);
      break;
    }
    case Entry::kSinkEvent: {
      IDispatch* sink = viewer_->EventSink();
      ASSERT_NE(sink, nullptr);
      sink->AddRef();  // as the control holds the sink while it calls it
      EXPECT_EQ(InvokeNavigateComplete(sink, L"http://127.0.1.2/closing"), S_OK);
      sink->Release();
      break;
    }
    case Entry::kCallIntoControl:
      controls_.RunInsideControlOnce(&RunInsideTheControl);
      viewer_->SetIntProperty(kPropWidth, 280);
      controls_.RunInsideControlOnce(nullptr);
      break;
  }
  if (c.entry == Entry::kSinkEvent || c.entry == Entry::kCallIntoControl) {
    // Right after the control's code has returned to us.
    ASSERT_TRUE(g_case.inside.taken);
    if (c.then != Then::kDestroyAfter) {
      EXPECT_TRUE(::IsWindow(g_case.window)) << "the window closed inside the control's code";
      EXPECT_TRUE(g_controls->Closings().empty());
    }
  }
  if (c.then == Then::kDestroyAfter) ::DestroyWindow(g_case.window);
  RunTheLoop();
  controls_.RunInsideControlOnce(nullptr);
  systemLoopGuard.reset();
  if (topLevel != nullptr) ::DestroyWindow(topLevel);

  ASSERT_TRUE(g_case.inside.taken) << "the foreign code never ran";
  if (c.then == Then::kDestroyInside) {
    EXPECT_TRUE(g_case.endedFormKept) << "the form went while foreign code ran with its close put off";
  } else {
    EXPECT_TRUE(g_case.inside.windowAlive) << "the window closed inside the foreign code";
    EXPECT_TRUE(g_case.inside.closings.empty())
        << "the control was closed inside foreign code: " << ::testing::PrintToString(g_case.inside.closings);
  }
  if (c.loop != Loop::kTheRunTimes) {
    EXPECT_TRUE(g_case.inside.inSystemLoop) << "the foreign code did not run inside the system's loop";
    const bool ran = g_case.systemLoopEntered.has_value() && g_case.systemLoopExited.has_value();
    EXPECT_TRUE(ran) << "the system's loop did not run, or did not end";
    if (ran && c.loop == Loop::kKeyboardMenu) {
      EXPECT_LT(*g_case.systemLoopExited - *g_case.systemLoopEntered, 1000u)
          << "the system menu stayed open with a close waiting";
    }
    if (c.loop == Loop::kKeyboardMove || c.loop == Loop::kViewersKeyboardMove) {
      EXPECT_TRUE(g_case.moveHeldBeforeTheClose) << "the keyboard move held no move mode";
      EXPECT_FALSE(g_case.inside.moveOrSizeHeld) << "the move went on uncancelled with a close waiting";
    }
  }
  if (c.then == Then::kShowAMenu) {
    EXPECT_EQ(g_case.menusShown, 1) << "the foreign code's menu was not shown";
    EXPECT_LT(g_case.menuMs, 1000u) << "a menu that began while the close waited stayed open";
  }
  if (c.then == Then::kNothing || c.then == Then::kShowAMenu) {
    ASSERT_TRUE(g_case.after.taken) << "nothing looked right after the foreign code";
    EXPECT_TRUE(g_case.after.windowAlive) << "the window closed before the loop's next turn";
    EXPECT_TRUE(g_case.after.closings.empty())
        << "the control was closed before the loop's next turn: "
        << ::testing::PrintToString(g_case.after.closings);
  }
  ExpectClosedOnce(g_description);
}

TEST_F(ForeignCode, ACloseWaitsUntilTheForeignCodeHasReturned) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c);
  }
}

TEST_F(ForeignCode, ACloseEndsAMenuOfThePageAndThenActsOnce) {
  HWND page = LoadAndFindPage();
  ASSERT_NE(page, nullptr);
  ::PostMessageA(page, kShowMenu, 0, 0);
  RunTheLoop();
  ASSERT_TRUE(g_case.inside.taken) << "the menu was never shown";
  EXPECT_LT(g_case.menuMs, 1000u) << "the menu stayed open with a close waiting";
  EXPECT_TRUE(g_case.inside.windowAlive) << "the window closed inside the menu's code";
  EXPECT_TRUE(g_case.inside.closings.empty());
  ExpectClosedOnce(g_description);
}

// A loop of the system's that the form's own default handling runs, played
// by the test as a user or the taskbar would start it, with a partner's close
// from another thread meanwhile, or the close that the loop itself sends.
enum class SystemLoop {
  kRightPressOnTheCaption,  // held while the partner closes, then released: the system menu opens
  kPopupSystemMenu,         // the taskbar asks for the system menu (WM_POPUPSYSTEMMENU)
  kCloseBox,                // the caption's close box, pressed and released
};

// A point of the form's frame, on the screen, whose hit test gives `hit`.
std::optional<POINT> FramePointOf(HWND window, LRESULT hit) {
  RECT frame{};
  ::GetWindowRect(window, &frame);
  for (LONG y = frame.top + 2; y < frame.top + 48; y += 2) {
    for (LONG x = frame.right - 2; x > frame.left; x -= 2) {
      if (::SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == hit) return POINT{x, y};
    }
  }
  return std::nullopt;
}

LPARAM ClientPointOf(HWND window, POINT screen) {
  ::ScreenToClient(window, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

// Whether the thread's GUI state meets the test within 5 s.
template <class Test>
bool ThreadComesTo(DWORD thread, Test test) {
  return ComesWithin5s([thread, &test] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(thread, &info) && test(info);
  });
}

// The timers that the watch of a waiting close made, 0 for one refused; the
// watch's timer either passes on or is refused, so that nothing but the loop
// itself can bring a put-off close back.
std::vector<UINT_PTR> g_watchTimers;
UINT_PTR WINAPI RecordTheWatchTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  g_watchTimers.push_back(tavrel::bound::SetTimerBound()(window, id, milliseconds, callback));
  return g_watchTimers.back();
}
UINT_PTR WINAPI MakeNoTimer(HWND, UINT_PTR, UINT, TIMERPROC) {
  g_watchTimers.push_back(0);
  return 0;
}

TEST_F(ForeignCode, TheFormsOwnSystemLoopsHoldACloseAndTheirMenusEnd) {
  const Replacement<decltype(&::SetTimer)> recordTheWatch(tavrel::bound::SetTimerReplacement, &RecordTheWatchTimer);
  struct Row {
    SystemLoop loop;
    const char* name;
  };
  const Row rows[] = {
      {SystemLoop::kRightPressOnTheCaption, "a right press held on the caption, then released"},
      {SystemLoop::kPopupSystemMenu, "the system menu asked for by the taskbar"},
      {SystemLoop::kCloseBox, "the caption's close box pressed and released"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_watchTimers.clear();
    Load(CloseBy::kAnotherThread, Then::kNothing);
    ASSERT_NE(g_case.window, nullptr);
    const HWND window = g_case.window;
    WindowGone gone(window);
    const std::optional<POINT> point =
        FramePointOf(window, row.loop == SystemLoop::kCloseBox ? HTCLOSE : HTCAPTION);
    ASSERT_TRUE(point.has_value()) << "no such point on the frame";
    ::SetCursorPos(point->x, point->y);
    const LPARAM screenPoint = MAKELPARAM(point->x, point->y);

    // The partner closes once the loop runs; a right press is released after.
    const DWORD thread = ::GetCurrentThreadId();
    PartnersAnswer answer;
    std::jthread partner;
    if (row.loop != SystemLoop::kCloseBox) {
      partner = std::jthread([&, thread, window, loop = row.loop] {
        const bool running = ThreadComesTo(thread, [&](const GUITHREADINFO& info) {
          return loop == SystemLoop::kRightPressOnTheCaption ? info.hwndCapture == window
                                                             : (info.flags & GUI_INMENUMODE) != 0;
        });
        if (running) SendThePartnersClose(window, answer);
        if (loop == SystemLoop::kRightPressOnTheCaption) {
          ::PostMessageA(window, WM_RBUTTONUP, 0, ClientPointOf(window, *point));
        }
      });
    }
    // Should nothing else end a menu, this does after 3 s.
    const ThreadTimer guard(3000, &EndTheMenu);
    switch (row.loop) {
      case SystemLoop::kRightPressOnTheCaption:
        ::SendMessageA(window, WM_NCRBUTTONDOWN, HTCAPTION, screenPoint);
        break;
      case SystemLoop::kPopupSystemMenu:
        ::SendMessageA(window, kPopupSystemMenuMessage, 0, screenPoint);
        break;
      case SystemLoop::kCloseBox:
        // The release waits in the queue, where the press's tracking takes it.
        ::PostMessageA(window, WM_LBUTTONUP, 0, ClientPointOf(window, *point));
        ::SendMessageA(window, WM_NCLBUTTONDOWN, HTCLOSE, screenPoint);
        break;
    }
    // The form's default handling has returned.
    const Look returned = LookNow();
    if (partner.joinable()) partner.join();
    RunTheLoop();

    EXPECT_TRUE(returned.windowAlive) << "the window closed inside the system's loop";
    EXPECT_TRUE(returned.closings.empty())
        << "the control was closed inside the system's loop: " << ::testing::PrintToString(returned.closings);
    if (row.loop != SystemLoop::kCloseBox) {
      ASSERT_NE(answer.at.load(), 0u) << "the partner found no loop running";
      EXPECT_TRUE(answer.windowAlive) << "the close acted inside the system's loop";
      ASSERT_TRUE(g_case.systemLoopEntered.has_value() && g_case.systemLoopExited.has_value())
          << "the system menu did not open, or did not end";
      EXPECT_LT(*g_case.systemLoopExited, answer.at + 1500) << "the system menu stayed open with a close waiting";
    }
    ExpectClosedOnce(g_description);
    // Once no close waits, no watch is left.
    EXPECT_EQ(g_watchTimers.size(), 1u) << "one watch while the close waited";
    for (const UINT_PTR timer : g_watchTimers) {
      EXPECT_FALSE(timer != 0 && ::KillTimer(nullptr, timer)) << "the watch's timer was left running";
    }
  }
}

TEST_F(ForeignCode, TheLoopsPassTextToThePageAsItWasSent) {
  HWND page = LoadAndFindPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(::IsWindowUnicode(page));
  char pageClass[64] = "";
  ::GetClassNameA(page, pageClass, sizeof pageClass);
  std::printf("the page's window: %s\n", pageClass);
  // U+4E2D, which code page 1252 cannot hold, then U+1F600 as its surrogate pair.
  const std::vector<WPARAM> sent = {0x4E2D, 0xD83D, 0xDE00};
  for (const bool runTheLoop : {false, true}) {
    SCOPED_TRACE(runTheLoop ? "the message loop" : "letting pending messages run");
    g_case.characters.clear();
    for (WPARAM unit : sent) ::PostMessageW(page, WM_CHAR, unit, 1);
    if (runTheLoop) {
      ::PostQuitMessage(0);  // taken once the characters have gone
      RunMessageLoop();
    } else {
      tavrel::ProcessPendingMessages();
    }
    EXPECT_EQ(g_case.characters, sent);
  }
}

// Another component's return hook, newer than the run time's, that keeps one
// return of a message to one window from the hooks after it (passing it on
// is only what the documentation recommends) and passes the others on. It
// takes itself away once it has kept one.
struct KeptReturn {
  HHOOK hook = nullptr;
  HWND window = nullptr;
  UINT message = 0;
  bool kept = false;
};
KeptReturn g_keeper;

LRESULT CALLBACK KeepOneReturn(int code, WPARAM wParam, LPARAM lParam) {
  const auto* done = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && g_keeper.hook != nullptr && done->hwnd == g_keeper.window &&
      done->message == g_keeper.message) {
    ::UnhookWindowsHookEx(std::exchange(g_keeper.hook, nullptr));
    g_keeper.kept = true;
    return 0;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void KeepOneReturnOf(HWND window, UINT message) {
  g_keeper = KeptReturn{nullptr, window, message, false};
  g_keeper.hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &KeepOneReturn, nullptr, ::GetCurrentThreadId());
}

// Lets whatever is queued or comes in run, paints included, until nothing has
// come for 200 ms (3 s at most), so that the loop's first wait finds nothing
// and only what the test sends can wake it.
void LetTheQueueSettle() {
  const ULONGLONG end = ::GetTickCount64() + 3000;
  do {
    tavrel::ProcessPendingMessages();
  } while (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT) != WAIT_TIMEOUT &&
           ::GetTickCount64() < end);
}

enum class MarkLeft {
  kBeforeTheLoop,  // by a message the thread sends itself before its loop runs
  kInsideTheWait,  // by a message that another thread sends while the loop waits
};

// Last in this file: should the mark stay raised, every later close would
// wait on it.
TEST_F(ForeignCode, AMarkLeftBehindDoesNotHoldACloseOff) {
  const Replacement<decltype(&::SetTimer)> noWatch(tavrel::bound::SetTimerReplacement, &MakeNoTimer);
  for (const MarkLeft where : {MarkLeft::kBeforeTheLoop, MarkLeft::kInsideTheWait}) {
    SCOPED_TRACE(where == MarkLeft::kBeforeTheLoop ? "left before the loop" : "left inside the loop's wait");
    HWND controlWindow = Load(CloseBy::kAnotherThread, Then::kNothing);
    ASSERT_NE(g_case.window, nullptr);
    WindowGone gone(g_case.window);
    ASSERT_NE(controlWindow, nullptr);
    Subclass(controlWindow);
    g_partnerMayClose = where == MarkLeft::kBeforeTheLoop;
    g_watchTimers.clear();
    const UINT marking = where == MarkLeft::kBeforeTheLoop ? WM_NULL : kLeaveAMark;
    LetTheQueueSettle();
    KeepOneReturnOf(controlWindow, marking);
    ASSERT_NE(g_keeper.hook, nullptr);
    std::jthread marker;
    if (where == MarkLeft::kBeforeTheLoop) {
      ::SendMessageW(controlWindow, WM_NULL, 0, 0);
      ASSERT_TRUE(ForeignCodeRunning()) << "the kept return left no mark behind, so this shows nothing";
    } else {
      marker = std::jthread([controlWindow] {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(controlWindow, kLeaveAMark, 0, 0, SMTO_NORMAL, 5000, &result);
      });
    }

    // A partner closes the window.
    const HWND window = g_case.window;
    PartnersAnswer answer;
    std::jthread partner([window, &answer] {
      ComesWithin5s([] { return g_partnerMayClose.load(); });
      SendThePartnersClose(window, answer);
    });
    if (where == MarkLeft::kBeforeTheLoop) {
      // The loop's first wait takes the close.
      ASSERT_TRUE(ASentMessageWaits()) << "the partner's close did not come";
    }
    RunTheLoop();
    partner.join();
    if (marker.joinable()) marker.join();
    ASSERT_TRUE(g_keeper.kept) << "no return was kept, so this shows nothing";
    if (where == MarkLeft::kBeforeTheLoop) {
      EXPECT_FALSE(answer.windowAlive) << "the partner's close waited on a mark left behind";
    } else {
      ASSERT_TRUE(answer.windowAlive) << "the close was not put off, so this shows nothing";
      EXPECT_FALSE(g_watchTimers.empty()) << "the put-off close asked for no watch";
      ASSERT_TRUE(g_case.hidingAt.has_value()) << "the window was never hidden";
      // The close may come again before the partner has read the clock.
      EXPECT_LT(*g_case.hidingAt, answer.at + 1000) << "the put-off close did not come again while the loop waited";
    }
    EXPECT_FALSE(ForeignCodeRunning());
    ExpectClosedOnce(g_description);
  }
}

}  // namespace
