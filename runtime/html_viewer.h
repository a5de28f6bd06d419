// The HtmlViewer unit: the platform's WebBrowser control hosted in a child
// window of its own, which holds the control's window directly. Properties:
// 0-3 placement, 11 `url` (read: during the navigation-complete event the
// address just reached, otherwise the browser's location; write: navigate
// there), 12 `StatusText` (the last status-bar text, read-only). Events:
// 1 navigation complete (page and each frame), 9 new window (the window is
// refused exactly when the handler returns false).
#pragma once

#include <optional>

#include "runtime/com_ref.h"
#include "runtime/form.h"

struct IWebBrowser2;
struct IOleObject;
struct IConnectionPoint;

namespace tavrel::form {

class BrowserSite;

class HtmlViewerUnit : public Unit {
 public:
  HtmlViewerUnit(Form& form, const UnitDescription& description);
  ~HtmlViewerUnit() override;

  bool Create() override;
  Text TextProperty(int number) const override;
  void SetTextProperty(int number, const Text& value) override;
  bool PreTranslate(MSG* message) override;

  // The navigate command: the address only; the compiled-help file and the
  // target frame are not used by this viewer.
  void Navigate(const Text& address);

  // The sink through which the control reports its DWebBrowserEvents2; the
  // control holds a reference to it while it is connected.
  IDispatch* EventSink() const;

 private:
  friend class BrowserSite;
  friend LRESULT CALLBACK HtmlViewerProcedure(HWND, UINT, WPARAM, LPARAM);
  // Whether the window is one of the control's, inside the viewer's own.
  bool IsControlWindow(HWND window) const;
  bool CreateControl();
  void CloseControl();
  void FitControl();
  ComRef<IConnectionPoint> EventConnectionPoint() const;
  void OnStatusText(const Text& text) { statusText_ = text; }
  void OnNavigateComplete(const Text& address);
  bool OnNewWindow();  // true: refuse it

  BrowserSite* site_ = nullptr;
  // The control as created, through which it is closed and its in-place
  // interfaces are asked for, and its browser interface. Every call into it
  // runs inside a ForeignCodeScope (see Form), but for its closing.
  ComRef<IOleObject> control_;
  ComRef<IWebBrowser2> browser_;
  unsigned long adviseCookie_ = 0;
  Text statusText_;
  Text lastAddress_;
  std::optional<Text> completedAddress_;  // set during event 1
};

}  // namespace tavrel::form
