// Letting pending messages run: the calling thread's queue is emptied one
// message at a time, each offered to the window layer first (when it has
// installed its message hook), then translated and dispatched, in Unicode so
// that a character reaches a Unicode window as it was sent. A quit message is
// never taken: it stays in the queue for the thread's own message loop.
#pragma once

#include <windows.h>

namespace tavrel {

// The window layer's own handling of a message (its pre-translation, the
// keyboard handling of dialogs and the like, and the messages that it
// dispatches itself). Returns true when it has dealt with the message, which
// is then neither translated nor dispatched here.
using MessageHook = bool (*)(MSG& message);

// Installs the hook for every thread; nullptr removes it. None is installed
// at start-up.
void SetMessageHook(MessageHook hook);
MessageHook CurrentMessageHook();

// Dispatches the calling thread's pending messages until its queue is empty
// or the quit message is next. Serves the calling thread's queue only.
void ProcessPendingMessages();

}  // namespace tavrel
