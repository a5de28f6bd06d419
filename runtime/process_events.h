// Letting pending messages run: the calling thread's queue is emptied one
// message at a time, each going through the window layer's pre-translation
// (when one is installed), then translation and dispatch. A quit message is
// never taken: it stays in the queue for the thread's own message loop.
#pragma once

#include <windows.h>

namespace tavrel {

// The window layer's pre-translation (the keyboard handling of dialogs and
// the like). Returns true when it consumed the message, which is then neither
// translated nor dispatched.
using PreTranslateHook = bool (*)(MSG& message);

// Installs the pre-translation for every thread; nullptr removes it. No
// pre-translation is installed at start-up.
void SetPreTranslateHook(PreTranslateHook hook);
PreTranslateHook CurrentPreTranslateHook();

// Dispatches the calling thread's pending messages until its queue is empty
// or the quit message is next. Serves the calling thread's queue only.
void ProcessPendingMessages();

}  // namespace tavrel
