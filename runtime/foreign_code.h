// Foreign code on the user-interface thread. The program's own code there is
// its forms and units: their windows, window procedures and event handlers.
// Everything else that runs on the thread is foreign: a hosted control's
// windows, the page's own top-level popups, COM's window through which other
// processes call into the page, the internet library's windows, callbacks of
// thread timers, our calls into a hosted control, the windows' default
// handling, which is the system's code and may run a loop of its own (moving
// or sizing a window, its menus, tracking a press on its frame, and whatever
// else a version of the system does there), and the system's loops that our
// code enters (the fatal error box). Foreign code may run a message loop of
// its own (a menu, a drag, a modal call back to a partner) that dispatches
// whatever arrives meanwhile; a form acts on a close only when no foreign code
// is on its thread's stack (see Form).
//
// The mark is thread-wide and counts nested runs. It is raised by:
// - ForeignCodeScope, around our calls into a control, its calls into our
//   sink, every message that the run time's loops dispatch to a window that
//   is not one of our own or to a timer's callback (TakeQueuedMessage), and
//   the fatal error box;
// - DefaultHandling, around every call that the procedures of our forms and
//   units make into the windows' default handling, all but the Close command;
// - a pair of thread hooks, around every message sent to a window of the
//   thread that is not one of our own, whether the thread itself or another
//   thread or process sends it, which runs inside GetMessage without passing
//   through any code of ours.
#pragma once

#include <windows.h>

namespace tavrel::form {

// Marks a run of foreign code on the calling thread for its lifetime.
class ForeignCodeScope {
 public:
  ForeignCodeScope();
  ~ForeignCodeScope();
  ForeignCodeScope(const ForeignCodeScope&) = delete;
  ForeignCodeScope& operator=(const ForeignCodeScope&) = delete;
};

// Whether foreign code is on the calling thread's stack.
bool ForeignCodeRunning();

// The windows' default handling (DefWindowProcA), for the procedures of our
// forms and units, marked as foreign code: it is the system's, and what runs
// a loop there is the system's to decide. The Close command (SC_CLOSE) alone
// runs unmarked, as its whole work is the close that it sends.
LRESULT DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs, once, the hooks that mark every message sent to a window of the
// calling thread that is not one of our own (IsOwnWindow). Initialise calls
// it on the user-interface thread before any window exists, so that no sent
// message is half seen.
void MarkForeignSentMessages();

// For the thread's outermost loop, before it waits, when no code of any kind
// is on the stack: drops the marks of sent messages whose return the hooks
// never saw (another component's newer return hook that does not pass it on
// hides it from ours), so that the closes they held off act.
void DropStaleForeignMarks();

// Provided by the form layer: whether the window is a live form's or one of
// its units' own; and what it does when the outermost foreign run of the
// calling thread has returned.
bool IsOwnWindow(HWND window);
void ForeignCodeReturned();

}  // namespace tavrel::form
