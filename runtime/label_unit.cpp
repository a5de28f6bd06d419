// The Label: a window that is never shown and serves as a message target.
// Each 0x8075 that reaches it becomes its signal event (wParam, lParam); the
// handler's value is the message's result, 0 when there is none.
#include "runtime/foreign_code.h"
#include "runtime/units.h"

namespace tavrel::form {
namespace {

const char kLabelClass[] = "TavrelLabel";

class LabelUnit : public Unit {
 public:
  using Unit::Unit;

  bool Create() override {
    const UnitDescription& d = Description();
    DWORD style = WS_CHILD | (d.tabStop ? WS_TABSTOP : 0);
    HWND window = ::CreateWindowExA(0, kLabelClass, "", style, d.left, d.top, d.width, d.height,
                                    Owner().Window(), nullptr, ::GetModuleHandleA(nullptr), this);
    SetWindow(window);
    return window != nullptr;
  }
};

LRESULT CALLBACK LabelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* unit = reinterpret_cast<LabelUnit*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  if (unit != nullptr && message == kLabelSignalMessage) {
    FormPin pin(unit->Owner());
    // Both parameters travel as plain 32-bit integers.
    EventResult result = unit->Raise(kLabelEventSignal, {static_cast<std::int32_t>(wParam),
                                                         static_cast<std::int32_t>(lParam)});
    return result ? static_cast<LRESULT>(*result) : 0;
  }
  return DefaultHandling(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<Unit> MakeLabel(Form& form, const UnitDescription& description) {
  return std::make_unique<LabelUnit>(form, description);
}

bool RegisterLabelClass() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = LabelProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kLabelClass;
  return ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace tavrel::form
