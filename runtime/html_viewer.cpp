/*
 * Hosts the platform's WebBrowser control inside a child window of its own class and turns the
 * control's events into the unit's events. Create makes the window, and then CreateControl creates
 * the control, gives it a BrowserSite as its client site, activates it in place, connects the same
 * site as its DWebBrowserEvents2 sink and applies the settings. The window procedure resizes the
 * control on WM_SIZE and closes it on WM_DESTROY. CloseControl undoes creation in reverse: it
 * disconnects the sink, deactivates and closes the control, then detaches and releases the site.
 * Events arrive in Invoke, which pins the form and forwards status text, completed addresses and
 * new-window requests to the unit.
 */
#include "runtime/html_viewer.h"

#include <ole2.h>
#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <docobj.h>

#include <string>

#include "runtime/bound_api.h"
#include "runtime/browser_host.h"
#include "runtime/foreign_code.h"
#include "runtime/units.h"

namespace tavrel::form {
namespace {

// The class name that RegisterHtmlViewerClass registers and Create instantiates, so registration
// has to come before any viewer is created.
const char kHtmlViewerClass[] = "TavrelHtmlViewer";

std::wstring ToWide(const Text& text) {
  if (text.empty()) return std::wstring();
  // The first call passes no buffer and only measures the output. Because the input is counted, no
  // terminator is converted, and the resulting string holds exactly the converted characters.
  int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

Text ToAnsi(const wchar_t* wide, std::size_t size) {
  if (wide == nullptr || size == 0) return Text();
  // This uses the same measure-then-fill pattern as ToWide. In a double-byte code page, three wide
  // characters may need up to six bytes, so the byte length comes from this call and not from
  // size.
  int length = ::WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  Text text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(size), text.data(), length, nullptr, nullptr);
  return text;
}

// SysStringLen gives the stored length, so embedded nulls survive. A null BSTR stands for the
// empty string and gives the empty text.
Text BstrToAnsi(BSTR text) { return text == nullptr ? Text() : ToAnsi(text, ::SysStringLen(text)); }

// A text argument of an event: a BSTR, or a reference to a variant holding one.
Text VariantText(const VARIANT& argument) {
  const VARIANT* value = &argument;
  // Unwraps one level of variant reference, then accepts a plain or a by-reference BSTR. Any other
  // type yields the empty text.
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr) value = value->pvarVal;
  if (value->vt == VT_BSTR) return BstrToAnsi(value->bstrVal);
  if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal != nullptr) return BstrToAnsi(*value->pbstrVal);
  return Text();
}

}  // namespace

// The control's client site, in-place site and event sink in one object. It
// outlives the unit when the control still holds references to it, so the
// unit detaches itself before it goes.
class BrowserSite : public BrowserHostSite, public IDispatch {
 public:
  // The base takes the viewer's window, so the window must already exist when the site is made,
  // which CreateControl ensures by running after SetWindow.
  explicit BrowserSite(HtmlViewerUnit* viewer) : BrowserHostSite(viewer->Window()), viewer_(viewer) {}

  // Called by CloseControl just before it gives back the unit's reference. From then on Invoke
  // acknowledges events without touching the unit, because the control may keep the site alive.
  void Detach() {
    viewer_ = nullptr;
    ForgetHost();
  }

  // IUnknown, for both the sites and the sink.
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both IDispatch and the event interface resolve to the same IDispatch pointer, which is what
    // lets Advise hand over the site as the sink. Every other interface is answered by the
    // host-site base.
    if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return BrowserHostSite::QueryInterface(iid, object);
  }
  // Both inheritance paths share the single reference count kept by the base.
  STDMETHODIMP_(ULONG) AddRef() override { return BrowserHostSite::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BrowserHostSite::Release(); }

  // IDispatch: DWebBrowserEvents2.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    // A detached site and a call without parameters are both acknowledged with S_OK but dispatch
    // nothing.
    if (viewer_ == nullptr || parameters == nullptr) return S_OK;
    // The arguments arrive last first: rgvarg[0] is the event's last one.
    const UINT count = parameters->cArgs;
    VARIANT* args = parameters->rgvarg;
    if (count > 0 && args == nullptr) return E_INVALIDARG;
    // A handler may close the window: the site stays alive by its own
    // reference, the viewer and its form by the pin, and the control itself
    // is closed only after this call has returned to it.
    AddRef();
    {
      FormPin pin(viewer_->Owner());
      ForeignCodeScope controlsCall;
      Dispatch(member, count, args);
    }
    Release();
    return S_OK;
  }

 private:
  ~BrowserSite() override = default;

  // Arguments are read from the end. With count arguments, the event's first one is args[count-1]
  // and its second is args[count-2]; for NavigateComplete2 with two arguments, the URL is args[0].
  // Events with fewer arguments than expected are ignored.
  void Dispatch(DISPID member, UINT count, VARIANT* args) {
    switch (member) {
      case DISPID_STATUSTEXTCHANGE:  // (Text)
        if (count >= 1) viewer_->OnStatusText(VariantText(args[count - 1]));
        break;
      case DISPID_NAVIGATECOMPLETE2:  // (pDisp, URL)
        if (count >= 2) viewer_->OnNavigateComplete(VariantText(args[count - 2]));
        break;
      case DISPID_NEWWINDOW2:  // (ppDisp, Cancel)
        // Cancel must be a by-reference VARIANT_BOOL; any other shape leaves the new window
        // allowed. Setting it to VARIANT_TRUE refuses the window.
        if (count >= 2 && args[count - 2].vt == (VT_BYREF | VT_BOOL) && args[count - 2].pboolVal != nullptr) {
          VARIANT_BOOL* cancel = args[count - 2].pboolVal;
          if (viewer_->OnNewWindow()) *cancel = VARIANT_TRUE;
        }
        break;
      default:
        break;
    }
  }

  HtmlViewerUnit* viewer_;
};

LRESULT CALLBACK HtmlViewerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The unit pointer from CreateWindowExA's last argument is stored at WM_NCCREATE. Messages that
  // come before it find no unit and get only default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* viewer = reinterpret_cast<HtmlViewerUnit*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (viewer != nullptr) {
    // The pin keeps the form alive while FitControl or CloseControl runs.
    FormPin pin(viewer->Owner());
    switch (message) {
      case WM_SIZE:
        viewer->FitControl();
        break;
      case WM_DESTROY:
        viewer->CloseControl();
        break;
      // Clearing the pointer at the window's last message means nothing later can reach the unit
      // through this window.
      case WM_NCDESTROY:
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
  }
  return DefaultHandling(window, message, wParam, lParam);
}

HtmlViewerUnit::HtmlViewerUnit(Form& form, const UnitDescription& description) : Unit(form, description) {}

// Closing here covers a unit destroyed while its window still exists. After a WM_DESTROY close,
// each step finds its member already cleared and does nothing.
HtmlViewerUnit::~HtmlViewerUnit() { CloseControl(); }

bool HtmlViewerUnit::Create() {
  const UnitDescription& d = Description();
  DWORD style = WS_CHILD | WS_CLIPCHILDREN | (d.tabStop ? WS_TABSTOP : 0);
  HWND window = ::CreateWindowExA(0, kHtmlViewerClass, "", style, d.left, d.top, d.width, d.height,
                                  Owner().Window(), nullptr, ::GetModuleHandleA(nullptr), this);
  // The window is recorded before CreateControl, which parents and sizes the control through
  // Window().
  SetWindow(window);
  return window != nullptr && CreateControl();
}

bool HtmlViewerUnit::CreateControl() {
  ForeignCodeScope callIntoControl;
  // On failure no site has been made yet, so there is nothing to undo.
  if (FAILED(bound::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                     control_.ReceiveVoid()))) {
    return false;
  }
  // The reference the site is created with belongs to the unit, and CloseControl gives it back
  // with its single Release. The control takes its own references through SetClientSite.
  site_ = new BrowserSite(this);
  control_->SetClientSite(static_cast<IOleClientSite*>(site_));
  RECT client{};
  ::GetClientRect(Window(), &client);
  // The control is activated in place in the viewer's window over its whole client area. The
  // result is checked only after browser_ is queried, so one branch handles both failures.
  HRESULT activated = control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0,
                                       Window(), &client);
  browser_ = QueryAs<IWebBrowser2>(control_.Get(), IID_IWebBrowser2);
  if (FAILED(activated) || !browser_) {
    // This detaches a half-made control from its site and drops the site, so nothing stays
    // connected to a unit whose creation failed.
    CloseControl();
    return false;
  }
  ComRef<IConnectionPoint> point = EventConnectionPoint();
  // Without a connection point, adviseCookie_ stays 0, which CloseControl reads as nothing to
  // disconnect.
  if (point) point->Advise(static_cast<IDispatch*>(site_), &adviseCookie_);

  const HtmlViewerSettings& settings = Description().html;
  browser_->put_Silent(settings.silent ? VARIANT_TRUE : VARIANT_FALSE);
  browser_->put_Offline(settings.offline ? VARIANT_TRUE : VARIANT_FALSE);
  // The text zoom applies to a loaded document; with none loaded yet the
  // control may refuse it, and the browser then keeps its own default (the
  // middle level).
  VARIANT zoom;
  ::VariantInit(&zoom);
  zoom.vt = VT_I4;
  zoom.lVal = settings.fontSize;
  browser_->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
  // With an empty configured URL the control starts blank; otherwise navigation begins during
  // creation.
  if (!settings.url.empty()) Navigate(settings.url);
  return true;
}

// The connection point is looked up afresh through browser_ each time, so unadvising needs
// browser_ still set.
ComRef<IConnectionPoint> HtmlViewerUnit::EventConnectionPoint() const {
  ComRef<IConnectionPoint> point;
  auto container = QueryAs<IConnectionPointContainer>(browser_.Get(), IID_IConnectionPointContainer);
  if (container) container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Receive());
  return point;
}

// No ForeignCodeScope: this runs while the window is being destroyed, when a
// close has nothing left to close, or when loading failed.
void HtmlViewerUnit::CloseControl() {
  // Order matters here. The sink is disconnected while browser_ can still find the connection
  // point, and the client site is cleared only after Close.
  if (browser_) {
    if (adviseCookie_ != 0) {
      ComRef<IConnectionPoint> point = EventConnectionPoint();
      if (point) point->Unadvise(adviseCookie_);
      adviseCookie_ = 0;
    }
    if (auto inPlace = QueryAs<IOleInPlaceObject>(control_.Get(), IID_IOleInPlaceObject)) {
      inPlace->InPlaceDeactivate();
    }
    browser_.Reset();
  }
  if (control_) {
    control_->Close(OLECLOSE_NOSAVE);
    control_->SetClientSite(nullptr);
    control_.Reset();
  }
  // Detaching before the Release means that if the control still holds the site, a late event
  // meets no unit at all.
  if (site_ != nullptr) {
    site_->Detach();
    site_->Release();
    site_ = nullptr;
  }
}

void HtmlViewerUnit::FitControl() {
  ForeignCodeScope callIntoControl;
  if (auto inPlace = QueryAs<IOleInPlaceObject>(control_.Get(), IID_IOleInPlaceObject)) {
    RECT client{};
    ::GetClientRect(Window(), &client);
    // Both the position and the clip rectangle are the full client area, so the control always
    // fills the viewer's window.
    inPlace->SetObjectRects(&client, &client);
  }
}

IDispatch* HtmlViewerUnit::EventSink() const { return site_ != nullptr ? static_cast<IDispatch*>(site_) : nullptr; }

void HtmlViewerUnit::Navigate(const Text& address) {
  // The address is recorded even when there is no browser, so the url property still reads back
  // what was requested.
  lastAddress_ = address;
  if (!browser_) return;
  ForeignCodeScope callIntoControl;
  std::wstring wide = ToWide(address);
  // The BSTR is built with an explicit length matching the converted text and is freed once
  // Navigate returns. Flags 0 and the VT_EMPTY variants leave the target frame, post data and
  // headers unset.
  BSTR url = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  VARIANT flags;
  ::VariantInit(&flags);
  flags.vt = VT_I4;
  flags.lVal = 0;
  VARIANT none;
  ::VariantInit(&none);
  browser_->Navigate(url, &flags, &none, &none, &none);
  ::SysFreeString(url);
}

Text HtmlViewerUnit::TextProperty(int number) const {
  switch (number) {
    case kHtmlPropUrl: {
      // The url has three sources, tried in order: the address of the navigation-complete event
      // being raised, then the browser's location, then the last requested address. For example,
      // after Navigate("a.htm") with no browser, the location stays empty and "a.htm" is returned.
      if (completedAddress_) return *completedAddress_;
      Text location;
      BSTR url = nullptr;
      ForeignCodeScope callIntoControl;
      if (browser_ && SUCCEEDED(browser_->get_LocationURL(&url))) {
        location = BstrToAnsi(url);
        ::SysFreeString(url);
      }
      return location.empty() ? lastAddress_ : location;
    }
    case kHtmlPropStatusText:
      return statusText_;
    default:
      return Unit::TextProperty(number);
  }
}

void HtmlViewerUnit::SetTextProperty(int number, const Text& value) {
  // Only the url is writable here. Any other number, including the status text, is ignored.
  if (number == kHtmlPropUrl) Navigate(value);
}

bool HtmlViewerUnit::PreTranslate(MSG* message) {
  // Only messages for the viewer's window or a window inside it are offered to the control. A true
  // result means the control handled the message as an accelerator.
  if (!browser_ || (message->hwnd != Window() && !IsControlWindow(message->hwnd))) return false;
  ForeignCodeScope callIntoControl;
  auto active = QueryAs<IOleInPlaceActiveObject>(control_.Get(), IID_IOleInPlaceActiveObject);
  return active && active->TranslateAccelerator(message) == S_OK;
}

bool HtmlViewerUnit::IsControlWindow(HWND window) const {
  // The viewer's own window holds nothing but the control's.
  return window != nullptr && ::IsChild(Window(), window);
}

void HtmlViewerUnit::OnNavigateComplete(const Text& address) {
  // Nested navigations restore the outer event's address afterwards; the
  // sink's pin keeps this unit in memory even when the handler closed the
  // window.
  std::optional<Text> outer = completedAddress_;
  completedAddress_ = address;
  Raise(kHtmlEventNavigateComplete);
  completedAddress_ = outer;
}

bool HtmlViewerUnit::OnNewWindow() {
  EventResult result = Raise(kHtmlEventNewWindow);
  // A handler result of 0 refuses the window. No handler, or any non-zero result, allows it.
  return result.has_value() && *result == 0;
}

std::unique_ptr<Unit> MakeHtmlViewer(Form& form, const UnitDescription& description) {
  return std::make_unique<HtmlViewerUnit>(form, description);
}

bool RegisterHtmlViewerClass() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = HtmlViewerProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kHtmlViewerClass;
  // An already registered class counts as success, so repeated calls do not fail.
  return ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace tavrel::form
