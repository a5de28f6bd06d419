// What runs while a form's close waits for foreign code to return (see Form).
// A menu's loop, or a move's or size's, would hold the close off for as long
// as the user leaves it going, and a partner that waits for the program to end
// may kill it meanwhile, purge and all; so while any close waits, every menu
// and every move or size of the thread is ended, the ones open when the close
// arrives and the ones that begin later (the form's own system menu, a page's
// popup menu that tells its owner nothing). A thread timer looks for them: the
// menus' and the moves' loops dispatch its messages as they dispatch any, on
// every version of the system. Once no close waits, nothing of this runs.
#pragma once

#include <windows.h>

namespace tavrel::form {

// How often the watch looks while a close waits.
inline constexpr UINT kCloseWaitLookMilliseconds = 50;

// For each close put off: ends the menu and the move or size of the thread
// that are open now, wakes the thread's outermost loop (a close put off while
// that loop waits, under a mark left behind, then comes again at once), and
// starts the watch unless it runs.
void BeginCloseWait();

// When no close waits any more: stops the watch.
void EndCloseWait();

}  // namespace tavrel::form
