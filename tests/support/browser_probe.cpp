// Linked only into tavrel_probe.exe. A call-window-procedure hook on the
// user-interface thread (installed before the program starts) finds the main
// window and puts a procedure in front of it that takes the test's
// WM_COPYDATA commands.
#include <ole2.h>
#include <exdispid.h>

#include <string>

#include "app/main_window.h"
#include "tests/support/browser_probe.h"

namespace {

using tavrel::app::Browser;
using tavrel::app::MainWindowDescription;
using tavrel::form::FindLoadedWindow;

// Sends the text back to the test's window with the command's own dwData, and gives the main
// window's handle as the sender in wParam. SendMessageA returns only after the receiver has
// handled the message, so `text` and `data` stay alive for the whole copy.
void Reply(HWND to, ULONG_PTR command, const std::string& text) {
  COPYDATASTRUCT data{command, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
  HWND from = FindLoadedWindow(MainWindowDescription())->Window();
  ::SendMessageA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
}

BSTR ToBstr(const std::string& text) {
  // The first call, with no output buffer, only measures the length in UTF-16 units.
  // SysAllocStringLen with a null source allocates that many uninitialised characters, and the
  // second call fills them from the ANSI code page.
  int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(length));
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result, length);
  return result;
}

// DISPPARAMS takes its arguments last first and has no named ones here. The result and any
// exception information are dropped, and while the browser has no sink the command does nothing.
void InvokeSink(DISPID member, VARIANT* argsLastFirst, UINT count) {
  IDispatch* sink = Browser().EventSink();
  if (sink == nullptr) return;
  DISPPARAMS parameters{argsLastFirst, nullptr, count, 0};
  sink->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
}

void NavigateComplete(const std::string& address) {
  // NavigateComplete2(IDispatch* pDisp, VARIANT* URL): the URL is a reference
  // to a variant that holds a BSTR.
  VARIANT url;
  ::VariantInit(&url);
  url.vt = VT_BSTR;
  url.bstrVal = ToBstr(address);
  VARIANT args[2];
  ::VariantInit(&args[0]);
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &url;
  ::VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = nullptr;
  InvokeSink(DISPID_NAVIGATECOMPLETE2, args, 2);
  ::VariantClear(&url);
}

// Both arguments are passed by reference so that the sink can write through them. The Cancel it
// leaves is returned, and std::to_string turns it into "-1" for VARIANT_TRUE or "0" for
// VARIANT_FALSE.
VARIANT_BOOL NewWindow() {
  // NewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel).
  IDispatch* newBrowser = nullptr;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[2];
  ::VariantInit(&args[0]);
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &cancel;
  ::VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_DISPATCH;
  args[1].ppdispVal = &newBrowser;
  InvokeSink(DISPID_NEWWINDOW2, args, 2);
  return cancel;
}

void StatusText(const std::string& text) {
  VARIANT args[1];
  ::VariantInit(&args[0]);
  // The BSTR belongs to the argument itself, so VariantClear after the call frees it.
  args[0].vt = VT_BSTR;
  args[0].bstrVal = ToBstr(text);
  InvokeSink(DISPID_STATUSTEXTCHANGE, args, 1);
  ::VariantClear(&args[0]);
}

std::string ClassOf(HWND window) {
  // The buffer starts zeroed, so a null window or a failed lookup gives an empty name.
  char name[256] = {};
  if (window != nullptr) ::GetClassNameA(window, name, sizeof name);
  return name;
}

std::string DescribeViewTree() {
  HWND window = Browser().Window();
  std::string description;
  // Once a level has no child, every later level stays null and names nothing; a control with no
  // child windows gives "ControlClass>>".
  for (int step = 0; step < 3; ++step) {
    window = window != nullptr ? ::GetWindow(window, GW_CHILD) : nullptr;
    description += (step > 0 ? ">" : "") + ClassOf(window);
  }
  return description;
}

// An existing first child is returned unchanged. Otherwise a plain DefWindowProcA class is
// registered (a repeat registration fails without effect) and a child filling the parent's client
// area is made.
HWND ChildOrMade(HWND parent, const char* className) {
  HWND child = ::GetWindow(parent, GW_CHILD);
  if (child != nullptr) return child;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = className;
  ::RegisterClassA(&windowClass);
  RECT client{};
  ::GetClientRect(parent, &client);
  return ::CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent,
                           nullptr, windowClass.hInstance, nullptr);
}

std::string BuildViewTree() {
  HWND control = ::GetWindow(Browser().Window(), GW_CHILD);
  // "0" tells the test that the HtmlViewer's window has no control window below it yet.
  if (control == nullptr) return "0";
  HWND docView = ChildOrMade(control, "Shell DocObject View");
  HWND view = ChildOrMade(docView, "Internet Explorer_Server");
  return std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(view)));
}

std::string DetachViewWindow() {
  HWND control = ::GetWindow(Browser().Window(), GW_CHILD);
  HWND docView = control != nullptr ? ::GetWindow(control, GW_CHILD) : nullptr;
  HWND view = docView != nullptr ? ::GetWindow(docView, GW_CHILD) : nullptr;
  // Under HWND_MESSAGE the view is no longer a child of docView, so the description that follows
  // shows an empty third step.
  if (view != nullptr) ::SetParent(view, HWND_MESSAGE);
  return DescribeViewTree();
}

void Run(HWND replyTo, ULONG_PTR command, const std::string& payload) {
  using namespace tavrel::test_support;
  // An unknown command gets no reply, and neither do the navigate and status commands, so the
  // test's send returns with nothing collected.
  switch (command) {
    case kProbeNavigateComplete: NavigateComplete(payload); break;
    case kProbeNewWindow: Reply(replyTo, command, "cancel=" + std::to_string(NewWindow())); break;
    case kProbeStatusText: StatusText(payload); break;
    case kProbeDescribeViewTree: Reply(replyTo, command, DescribeViewTree()); break;
    case kProbeBuildViewTree: Reply(replyTo, command, BuildViewTree()); break;
    case kProbeDetachViewWindow: Reply(replyTo, command, DetachViewWindow()); break;
    case kProbeReadProperties:
      Reply(replyTo, command,
            Browser().TextProperty(tavrel::form::kHtmlPropUrl) + "\n" +
                Browser().TextProperty(tavrel::form::kHtmlPropStatusText));
      break;
    default: break;
  }
}

// Holds the form's own procedure once the hook has replaced it. While it is null, the hook keeps
// looking for the main window.
WNDPROC g_formProcedure = nullptr;

// Takes the test's commands; everything else goes on to the form as usual.
LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Every WM_COPYDATA stops here and never reaches the form. The system's copy of lpData lasts
  // only for this message, so it is copied into a string first; a null lpData gives an empty
  // payload.
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string payload;
    if (data->lpData != nullptr) payload.assign(static_cast<const char*>(data->lpData), data->cbData);
    Run(reinterpret_cast<HWND>(wParam), data->dwData, payload);
    return TRUE;
  }
  return ::CallWindowProcA(g_formProcedure, window, message, wParam, lParam);
}

// The hook sees the main window's first messages and puts the probe's
// procedure in front of the form's (a hook itself would see a message from
// another process before its data has been brought into this one).
LRESULT CALLBACK WatchMessages(int code, WPARAM wParam, LPARAM lParam) {
  // FindLoadedWindow may give null before the main form exists. After the first replacement the
  // hook only passes messages on.
  if (code == HC_ACTION && g_formProcedure == nullptr) {
    tavrel::form::Form* main = FindLoadedWindow(MainWindowDescription());
    if (main != nullptr && main->Window() != nullptr) {
      g_formProcedure = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrA(main->Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeProcedure)));
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// With a thread id and no module, the hook watches only the thread that runs this static
// initialisation.
const HHOOK g_probeHook = ::SetWindowsHookExA(WH_CALLWNDPROC, WatchMessages, nullptr, ::GetCurrentThreadId());

}  // namespace
