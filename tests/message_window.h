// A message-only window for the tests of message pumping: it records every
// message of the test range that reaches it, and the time it arrived.
#pragma once

#include <windows.h>

#include <chrono>
#include <vector>

namespace tavrel::testing {

inline constexpr UINT kTestMessageFirst = WM_APP + 1;
inline constexpr UINT kTestMessageLast = WM_APP + 50;

struct ReceivedMessage {
  UINT message;
  WPARAM wParam;
  std::chrono::steady_clock::time_point when;
};

// A message-only window of a class of its own, with that procedure.
inline HWND MakeMessageOnlyWindow(const char* className, WNDPROC procedure) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = className;
  ::RegisterClassA(&windowClass);  // fails harmlessly when already registered
  return ::CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

class MessageWindow {
 public:
  MessageWindow() {
    handle_ = MakeMessageOnlyWindow("TavrelTestMessageWindow", &Procedure);
    ::SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow() {
    if (handle_ != nullptr) ::DestroyWindow(handle_);
  }

  HWND handle() const { return handle_; }
  const std::vector<ReceivedMessage>& received() const { return received_; }
  void clear() { received_.clear(); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && ((message >= kTestMessageFirst && message <= kTestMessageLast) || message == WM_KEYDOWN ||
                            message == WM_CHAR)) {
      self->received_.push_back({message, wParam, std::chrono::steady_clock::now()});
      return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
  }

  HWND handle_ = nullptr;
  std::vector<ReceivedMessage> received_;
};

// Empties the calling thread's queue, quit messages included.
inline void DrainQueue() {
  MSG message;
  for (int i = 0; i < 10000 && ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
  }
}

}  // namespace tavrel::testing
