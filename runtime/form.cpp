#include "runtime/form.h"

#include <ole2.h>

#include <algorithm>

#include "runtime/bound_api.h"
#include "runtime/close_wait.h"
#include "runtime/fatal_error.h"
#include "runtime/foreign_code.h"
#include "runtime/process_events.h"
#include "runtime/program_env.h"
#include "runtime/units.h"

namespace tavrel::form {

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

// "载入启动窗口失败" (code page 936): the start-up window could not be loaded.
const char kLoadFailedMessage[] = "\xD4\xD8\xC8\xEB\xC6\xF4\xB6\xAF\xB4\xB0\xBF\xDA\xCA\xA7\xB0\xDC";

std::vector<Form*>& LoadedForms() {
  static std::vector<Form*> forms;
  return forms;
}

void (*g_exitRoutine)() = nullptr;
DWORD g_interfaceThread = 0;
bool g_exitDone = false;

// The live form of a window; an ended form's handle may already name a new
// window.
Form* FormOfWindow(HWND window) {
  for (Form* form : LoadedForms()) {
    if (form->Alive() && form->Window() == window) return form;
  }
  return nullptr;
}

bool RegisterFormClass(const Text& className) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExA(::GetModuleHandleA(nullptr), className.c_str(), &existing)) return true;
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = FormProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className.c_str();
  return !className.empty() && ::RegisterClassExA(&windowClass) != 0;
}

RECT WindowRectIn(HWND window, HWND relativeTo) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  if (relativeTo != nullptr) ::MapWindowPoints(nullptr, relativeTo, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::int32_t RectProperty(const RECT& rect, int number) {
  switch (number) {
    case kPropLeft: return rect.left;
    case kPropTop: return rect.top;
    case kPropWidth: return rect.right - rect.left;
    case kPropHeight: return rect.bottom - rect.top;
    default: return 0;
  }
}

// Moves or sizes a window for a write of property 0-3, keeping the rest of
// its placement, its stacking and the active window as they are.
void WriteRectProperty(HWND window, const RECT& rect, int number, std::int32_t value) {
  const UINT keep = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  switch (number) {
    case kPropLeft:
      ::SetWindowPos(window, nullptr, ClampPosition(value), rect.top, 0, 0, keep | SWP_NOSIZE);
      break;
    case kPropTop:
      ::SetWindowPos(window, nullptr, rect.left, ClampPosition(value), 0, 0, keep | SWP_NOSIZE);
      break;
    case kPropWidth:
      ::SetWindowPos(window, nullptr, 0, 0, ClampSize(value), height, keep | SWP_NOMOVE);
      break;
    case kPropHeight:
      ::SetWindowPos(window, nullptr, 0, 0, width, ClampSize(value), keep | SWP_NOMOVE);
      break;
    default:
      break;
  }
}

EventResult RaiseBound(const std::vector<EventBinding>& bindings, int event, const std::vector<std::int32_t>& args) {
  for (const EventBinding& binding : bindings) {
    if (binding.event == event && binding.handler != nullptr) return binding.handler(args);
  }
  return std::nullopt;
}

}  // namespace

std::int32_t ClampPosition(std::int32_t value) { return std::clamp<std::int32_t>(value, -32627, 32627); }
std::int32_t ClampSize(std::int32_t value) { return std::clamp<std::int32_t>(value, 0, 32627); }

// ---------------------------------------------------------------- units

Unit::Unit(Form& form, const UnitDescription& description) : form_(form), description_(description) {}
Unit::~Unit() = default;

std::int32_t Unit::IntProperty(int number) const {
  return RectProperty(WindowRectIn(window_, ::GetParent(window_)), number);
}

void Unit::SetIntProperty(int number, std::int32_t value) {
  WriteRectProperty(window_, WindowRectIn(window_, ::GetParent(window_)), number, value);
}

Text Unit::TextProperty(int) const { return Text(); }
void Unit::SetTextProperty(int, const Text&) {}

EventResult Unit::Raise(int event, const std::vector<std::int32_t>& args) {
  if (!form_.EventsReleased()) return std::nullopt;
  return RaiseBound(description_.events, event, args);
}

// ---------------------------------------------------------------- forms

Form::Form(const WindowDescription& description) : description_(description) {}

Form::~Form() = default;

Unit& Form::UnitNamed(const Text& name) const {
  for (const auto& unit : units_) {
    if (unit->Description().name == name) return *unit;
  }
  FatalErrorBox("The window has no unit named " + name + ".", -1);
}

std::int32_t Form::IntProperty(int number) const { return RectProperty(WindowRectIn(window_, nullptr), number); }

void Form::SetIntProperty(int number, std::int32_t value) {
  WriteRectProperty(window_, WindowRectIn(window_, nullptr), number, value);
}

int Form::ClientWidth() const {
  RECT rect{};
  ::GetClientRect(window_, &rect);
  return rect.right - rect.left;
}

int Form::ClientHeight() const {
  RECT rect{};
  ::GetClientRect(window_, &rect);
  return rect.bottom - rect.top;
}

EventResult Form::Raise(int event, const std::vector<std::int32_t>& args) {
  if (!eventsReleased_) return std::nullopt;
  return RaiseBound(description_.events, event, args);
}

bool Form::Load() {
  if (!RegisterFormClass(description_.className)) return false;
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (description_.resizableFrame) style |= WS_THICKFRAME;
  if (description_.maximizeBox) style |= WS_MAXIMIZEBOX;
  if (description_.minimizeBox) style |= WS_MINIMIZEBOX;
  int left = description_.storedLeft;
  int top = description_.storedTop;
  if (description_.centred) {
    left = (::GetSystemMetrics(SM_CXSCREEN) - description_.outerWidth) / 2;
    top = (::GetSystemMetrics(SM_CYSCREEN) - description_.outerHeight) / 2;
  }
  // WM_NCCREATE has set window_ by now, even when the creation then failed
  // (WM_CREATE refused, no desktop heap left): only the result tells.
  HWND window = bound::CreateWindowExA(0, description_.className.c_str(), description_.caption.c_str(), style, left,
                                       top, description_.outerWidth, description_.outerHeight, nullptr, nullptr,
                                       ::GetModuleHandleA(nullptr), this);
  if (window == nullptr || !Alive()) return false;

  for (const UnitDescription& unitDescription : description_.units) {
    std::unique_ptr<Unit> unit;
    switch (unitDescription.type) {
      case UnitType::kLabel: unit = MakeLabel(*this, unitDescription); break;
      case UnitType::kHtmlViewer: unit = MakeHtmlViewer(*this, unitDescription); break;
      case UnitType::kWindowEx: unit = MakeWindowEx(*this, unitDescription); break;
    }
    if (unit == nullptr) return false;
    Unit& created = *units_.emplace_back(std::move(unit));
    if (!created.Create() || created.Window() == nullptr) return false;
  }
  created_ = true;
  // The description's order is the stacking order: its first unit's window
  // becomes the form's first child window.
  HWND above = HWND_TOP;
  for (const auto& unit : units_) {
    ::SetWindowPos(unit->Window(), above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    above = unit->Window();
  }
  for (const auto& unit : units_) {
    ::ShowWindow(unit->Window(), unit->Description().visible ? SW_SHOWNA : SW_HIDE);
  }
  return true;
}

Form::Placement Form::CurrentPlacement() const {
  RECT outer{};
  ::GetWindowRect(window_, &outer);
  return Placement{POINT{outer.left, outer.top}, SIZE{outer.right - outer.left, outer.bottom - outer.top},
                   SIZE{ClientWidth(), ClientHeight()}};
}

bool Form::PositionChangedSinceReported() {
  const POINT now = CurrentPlacement().position;
  if (now.x == reported_.position.x && now.y == reported_.position.y) return false;
  reported_.position = now;
  return true;
}

bool Form::SizeChangedSinceReported() {
  const Placement now = CurrentPlacement();
  if (now.outer.cx == reported_.outer.cx && now.outer.cy == reported_.outer.cy && now.client.cx == reported_.client.cx &&
      now.client.cy == reported_.client.cy) {
    return false;
  }
  reported_.outer = now.outer;
  reported_.client = now.client;
  return true;
}

void Form::Unpin() {
  if (--pins_ > 0 || !ended_) return;
  auto& forms = LoadedForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  delete this;
}

void Form::PutOffClose() {
  if (!closePutOff_) {
    closePutOff_ = true;
    ++pins_;  // let go when the close is posted again (ForeignCodeReturned)
  }
  BeginCloseWait();
}

bool IsOwnWindow(HWND window) {
  if (window == nullptr) return false;
  for (const Form* form : LoadedForms()) {
    if (!form->Alive()) continue;
    if (form->Window() == window) return true;
    for (const auto& unit : form->Units()) {
      if (unit->Window() == window) return true;
    }
  }
  return false;
}

void ForeignCodeReturned() {
  // Forms and their put-off closes belong to the user-interface thread.
  if (::GetCurrentThreadId() != g_interfaceThread) return;
  std::vector<Form*> waiting;
  for (Form* form : LoadedForms()) {
    if (form->closePutOff_) waiting.push_back(form);
  }
  for (Form* form : waiting) {
    form->closePutOff_ = false;
    if (form->Alive()) ::PostMessageA(form->window_, WM_CLOSE, 0, 0);
    form->Unpin();
  }
  if (!waiting.empty()) EndCloseWait();
}

// Runs inside a FormPin (FormProcedure): a handler may end the window, but the
// form stays in memory until this returns.
LRESULT Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // A close that arrives while the window is already being destroyed (a
  // second Esc, or a partner's second WM_CLOSE let through by the purge)
  // has nothing left to close.
  if (message == WM_CLOSE && destroying_) return 0;
  if (message == WM_CLOSE && ForeignCodeRunning()) {
    PutOffClose();
    return 0;
  }
  for (const auto& unit : units_) {
    LRESULT result = 0;
    if (unit->FilterFormMessage(message, wParam, lParam, &result)) return result;
    if (!Alive()) return 0;  // the unit closed the window (the skin's close button)
  }
  switch (message) {
    case WM_MOVE:
      if (!holdPlacementEvents_ || PositionChangedSinceReported()) Raise(kEventMoved);
      break;
    case WM_SIZE:
      if (!holdPlacementEvents_ || SizeChangedSinceReported()) Raise(kEventSizeChanged);
      break;
    case WM_DESTROY:
      // Once for each destruction, even when a handler destroys it again.
      if (destroying_) return 0;
      destroying_ = true;
      Raise(kEventWillBeDestroyed);
      break;
    default:
      break;
  }
  if (!Alive()) return 0;
  return DefaultHandling(window_, message, wParam, lParam);
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* form = static_cast<Form*>(create->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return DefaultHandling(window, message, wParam, lParam);
  FormPin pin(*form);
  if (message == WM_NCDESTROY) {
    // The children are gone by now: the form ends here (the last pin deletes
    // it), and with the last live form the loop's quit message is posted. A
    // window whose making failed posts none: loading ends the program with
    // the fatal error box, which a waiting quit message would close unseen.
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    form->ended_ = true;
    LRESULT result = DefaultHandling(window, message, wParam, lParam);
    if (form->created_ && !AnyWindowExists()) ::PostQuitMessage(0);
    return result;
  }
  return form->Handle(message, wParam, lParam);
}

Form* LoadWindow(const WindowDescription& description) {
  auto* form = new Form(description);
  LoadedForms().push_back(form);
  FormPin pin(*form);
  if (!form->Load()) FatalErrorBox(kLoadFailedMessage, -1);
  form->eventsReleased_ = true;
  // A handler may close the window: each event only while it is alive.
  for (int event : {kEventCreated, kEventMoved, kEventSizeChanged}) {
    if (form->Alive()) form->Raise(event);
  }
  if (!form->Alive()) return nullptr;
  // The first show of a window created hidden sends the size and move
  // messages that its creation put off; the events for them were raised just
  // now. But the first show of a process may also take the show command that
  // its launcher asked for, maximised or minimised, and a placement that
  // changes so raises its event.
  form->reported_ = form->CurrentPlacement();
  form->holdPlacementEvents_ = true;
  bound::ShowWindow(form->Window(), SW_SHOW);
  form->holdPlacementEvents_ = false;
  return form->Alive() ? form : nullptr;
}

Form* FindLoadedWindow(const WindowDescription& description) {
  Form* ended = nullptr;
  for (Form* form : LoadedForms()) {
    if (&form->Description() != &description) continue;
    if (form->Alive()) return form;
    if (ended == nullptr) ended = form;
  }
  return ended;
}

Form& LoadedWindow(const WindowDescription& description) {
  Form* form = FindLoadedWindow(description);
  if (form == nullptr) FatalErrorBox("The window \"" + description.caption + "\" is not loaded.", -1);
  return *form;
}

bool AnyWindowExists() {
  return std::any_of(LoadedForms().begin(), LoadedForms().end(), [](const Form* form) { return form->Alive(); });
}

// ---------------------------------------------------------------- process

void Initialise() {
  g_interfaceThread = ::GetCurrentThreadId();
  ::OleInitialize(nullptr);
  MarkForeignSentMessages();
  SetMessageHook(TakeQueuedMessage);
  ::SetCurrentDirectoryA(ProgramDirectory().c_str());
  if (!RegisterLabelClass() || !RegisterHtmlViewerClass() || !RegisterWindowExClass()) FatalErrorBox(kLoadFailedMessage, -1);
}

void RegisterExitRoutine(void (*routine)()) { g_exitRoutine = routine; }

void ExitCleanUp() {
  if (g_exitDone) return;
  g_exitDone = true;
  if (g_exitRoutine != nullptr) g_exitRoutine();
  ::OleUninitialize();
}

namespace {

// The units' keys (the browser's own), then the form's Esc key. True when it
// consumed the message.
bool PreTranslateKey(Form& form, MSG& message) {
  for (const auto& unit : form.Units()) {
    if (unit->PreTranslate(&message)) return true;
    if (!form.Alive()) return true;  // the browser's key closed the window
  }
  bool modifier = ::GetKeyState(VK_SHIFT) < 0 || ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && !modifier && form.Description().escCloses) {
    ::SendMessageA(form.Window(), WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

// Whether dispatching the message runs foreign code: a timer's callback, which
// the dispatch calls instead of any window procedure, or the procedure of a
// window that is not one of our own.
bool RunsForeignCode(const MSG& message) {
  if (message.message == WM_TIMER && message.lParam != 0) return true;
  return message.hwnd != nullptr && !IsOwnWindow(message.hwnd);
}

}  // namespace

bool TakeQueuedMessage(MSG& message) {
  // Forms live on the user-interface thread; other threads' messages pass.
  if (::GetCurrentThreadId() != g_interfaceThread) return false;
  if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && message.hwnd != nullptr) {
    if (Form* form = FormOfWindow(::GetAncestor(message.hwnd, GA_ROOT))) {
      FormPin pin(*form);
      if (PreTranslateKey(*form, message)) return true;
    }
  }
  if (!RunsForeignCode(message)) return false;
  ForeignCodeScope foreign;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  return true;
}

void RunMessageLoop() {
  MSG message;
  // GetMessage gives -1 on failure (a bad argument); that ends the loop too.
  for (;;) {
    // Nothing runs below this loop: a mark still raised was left behind.
    DropStaleForeignMarks();
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    if (TakeQueuedMessage(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace tavrel::form
