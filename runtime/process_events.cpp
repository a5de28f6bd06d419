#include "runtime/process_events.h"

#include <atomic>

namespace tavrel {
namespace {

// Installed once by the window layer on the user-interface thread and read by
// every thread that lets its messages run (the captcha worker too).
std::atomic<MessageHook> messageHook{nullptr};

}  // namespace

void SetMessageHook(MessageHook hook) { messageHook.store(hook); }

MessageHook CurrentMessageHook() { return messageHook.load(); }

void ProcessPendingMessages() {
  MSG message{};
  // Look before taking: the quit message must stay for the thread's own loop.
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) return;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    if (message.message == WM_QUIT) {
      // Another thread posted a quit message in the moment between the look
      // and the take, ahead of what was seen: give it back to the queue.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    MessageHook hook = messageHook.load();
    if (hook != nullptr && hook(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace tavrel
