// What the window layer's in-process tests share: the calls of the viewer's
// event sink as the WebBrowser control makes them, a window that goes however
// a test ends, the quit messages a closing leaves, and the heap walk.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <exdispid.h>

#include <cstdio>
#include <vector>

#include "runtime/form.h"

namespace tavrel::test_support {

// A fatal error ends the test process at once with its message on the
// output, instead of waiting on a box that nobody can press. Put in place of
// the run time's box for a whole test executable.
inline int WINAPI PrintFatalBox(HWND, LPCSTR text, LPCSTR, UINT) {
  std::fprintf(stderr, "fatal error box: %s\n", text != nullptr ? text : "");
  return IDOK;
}

// A test window of that class: 400 x 300, centred, fixed frame with a
// maximise box, Esc closes it; its units, bound to nothing, are a Label
// "label", an HtmlViewer "viewer" and a WindowEx skin "skin", in that order.
inline form::WindowDescription TestWindowDescription(const char* className) {
  form::WindowDescription d;
  d.className = className;
  d.caption = "form test";
  d.outerWidth = 400;
  d.outerHeight = 300;
  d.storedLeft = 50;
  d.storedTop = 50;
  d.centred = true;
  d.resizableFrame = false;
  d.maximizeBox = true;
  d.minimizeBox = false;
  d.escCloses = true;
  using form::UnitType;
  d.units = {{UnitType::kLabel, "label", 512, 48, 40, 32, false, false, {}, {}},
             {UnitType::kHtmlViewer, "viewer", 5, 29, 300, 200, true, true, {}, {}},
             {UnitType::kWindowEx, "skin", 0, 0, 60, 60, false, false, {}, {}}};
  return d;
}

inline void DropQuitMessages() {
  MSG quit;
  while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// Destroys a test's window however the test ends.
class WindowGone {
 public:
  explicit WindowGone(HWND window) : window_(window) {}
  ~WindowGone() {
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    DropQuitMessages();
  }
  WindowGone(const WindowGone&) = delete;
  WindowGone& operator=(const WindowGone&) = delete;

 private:
  HWND window_;
};

// Calls the viewer's event sink the way the WebBrowser control does.
inline HRESULT Invoke(IDispatch* sink, DISPID member, std::vector<VARIANT> argsLastFirst) {
  DISPPARAMS parameters{argsLastFirst.data(), nullptr, static_cast<UINT>(argsLastFirst.size()), 0};
  return sink->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
}

inline VARIANT Bstr(const wchar_t* text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ::SysAllocString(text);
  return v;
}

// NavigateComplete2(pDisp, &URL) as the control raises it.
inline HRESULT InvokeNavigateComplete(IDispatch* sink, const wchar_t* address) {
  VARIANT url = Bstr(address);
  VARIANT byRef;
  ::VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &url;
  VARIANT disp;
  ::VariantInit(&disp);
  disp.vt = VT_DISPATCH;
  disp.pdispVal = nullptr;
  const HRESULT result = Invoke(sink, DISPID_NAVIGATECOMPLETE2, {byRef, disp});
  ::VariantClear(&url);
  return result;
}

// NewWindow2(&ppDisp, &Cancel) as the control raises it; the Cancel it leaves.
inline VARIANT_BOOL InvokeNewWindow(IDispatch* sink) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  IDispatch* newBrowser = nullptr;
  VARIANT cancelArg, dispArg;
  ::VariantInit(&cancelArg);
  cancelArg.vt = VT_BYREF | VT_BOOL;
  cancelArg.pboolVal = &cancel;
  ::VariantInit(&dispArg);
  dispArg.vt = VT_BYREF | VT_DISPATCH;
  dispArg.ppdispVal = &newBrowser;
  Invoke(sink, DISPID_NEWWINDOW2, {cancelArg, dispArg});
  return cancel;
}

// With Wine's heap checking on, freed blocks are filled with a pattern; a
// write into a freed form (a count or flag of its own) shows when the heaps
// are walked.
inline void ExpectHeapsIntact() {
  HANDLE heaps[64];
  const DWORD count = ::GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    EXPECT_TRUE(::HeapValidate(heaps[i], 0, nullptr)) << "heap " << i << " is damaged";
  }
}

}  // namespace tavrel::test_support
