// The WindowEx skin: gives its form a drawn look. Its own window stays hidden
// (and last in the stacking); the look is drawn on the form's client area: a
// background, a caption band above the units with the form's caption, and a
// maximise/restore and a close button that work. The standard frame, caption
// and system menu stay, so the form keeps its title, maximise box and Close.
#include "runtime/foreign_code.h"
#include "runtime/unique_handle.h"
#include "runtime/units.h"

namespace tavrel::form {
namespace {

struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle Empty() { return nullptr; }
  static void Close(Handle object) { ::DeleteObject(object); }
};
using GdiObject = UniqueHandle<GdiObjectTraits>;

// BeginPaint and EndPaint around one WM_PAINT.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
  ~PaintScope() { ::EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

const char kWindowExClass[] = "TavrelWindowEx";

// The skin material.
constexpr int kBandHeight = 27;
constexpr int kButtonSize = 21;
constexpr COLORREF kBandTop = RGB(38, 92, 160);
constexpr COLORREF kBandBottom = RGB(22, 60, 116);
constexpr COLORREF kBackground = RGB(226, 234, 244);
constexpr COLORREF kCaptionText = RGB(255, 255, 255);
constexpr COLORREF kButtonFace = RGB(60, 116, 186);
constexpr COLORREF kCloseFace = RGB(196, 64, 56);

enum class Button { kNone, kMaximize, kClose };

class WindowExUnit : public Unit {
 public:
  using Unit::Unit;

  bool Create() override {
    const UnitDescription& d = Description();
    HWND window = ::CreateWindowExA(0, kWindowExClass, "", WS_CHILD, d.left, d.top, d.width, d.height,
                                    Owner().Window(), nullptr, ::GetModuleHandleA(nullptr), nullptr);
    SetWindow(window);
    return window != nullptr;
  }

  bool FilterFormMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
    HWND form = Owner().Window();
    switch (message) {
      case WM_ERASEBKGND:
        *result = 1;  // all drawing happens in WM_PAINT
        return true;
      case WM_PAINT: {
        PaintScope paint(form);
        Draw(form, paint.Dc());
        *result = 0;
        return true;
      }
      case WM_SIZE:
        ::InvalidateRect(form, nullptr, TRUE);
        return false;  // the form raises its size-changed event as usual
      case WM_LBUTTONDOWN:
        pressed_ = ButtonAt(form, lParam);
        if (pressed_ != Button::kNone) ::SetCapture(form);
        return false;
      case WM_LBUTTONUP: {
        Button released = ButtonAt(form, lParam);
        Button pressed = pressed_;
        pressed_ = Button::kNone;
        if (::GetCapture() == form) ::ReleaseCapture();
        if (pressed != Button::kNone && pressed == released) Press(form, pressed);
        return false;
      }
      default:
        return false;
    }
  }

 private:
  static RECT ButtonRect(HWND form, Button button) {
    RECT client{};
    ::GetClientRect(form, &client);
    int right = client.right - 4 - (button == Button::kMaximize ? kButtonSize + 4 : 0);
    int top = (kBandHeight - kButtonSize) / 2;
    return RECT{right - kButtonSize, top, right, top + kButtonSize};
  }

  static Button ButtonAt(HWND form, LPARAM lParam) {
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    for (Button button : {Button::kMaximize, Button::kClose}) {
      RECT rect = ButtonRect(form, button);
      if (::PtInRect(&rect, point)) return button;
    }
    return Button::kNone;
  }

  static void Press(HWND form, Button button) {
    WPARAM command = button == Button::kClose ? SC_CLOSE : ::IsZoomed(form) ? SC_RESTORE : SC_MAXIMIZE;
    ::SendMessageA(form, WM_SYSCOMMAND, command, 0);
  }

  static void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    GdiObject brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
  }

  static void Line(HDC dc, int x1, int y1, int x2, int y2) {
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
  }

  void Draw(HWND form, HDC dc) const {
    RECT client{};
    ::GetClientRect(form, &client);
    Fill(dc, client, kBackground);
    // The band: a vertical gradient in horizontal strips.
    for (int y = 0; y < kBandHeight; ++y) {
      auto mix = [y](int a, int b) { return static_cast<BYTE>(a + (b - a) * y / (kBandHeight - 1)); };
      COLORREF colour = RGB(mix(GetRValue(kBandTop), GetRValue(kBandBottom)),
                            mix(GetGValue(kBandTop), GetGValue(kBandBottom)),
                            mix(GetBValue(kBandTop), GetBValue(kBandBottom)));
      Fill(dc, RECT{client.left, y, client.right, y + 1}, colour);
    }
    char caption[256] = {};
    ::GetWindowTextA(form, caption, sizeof caption);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, kCaptionText);
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT text{client.left + 10, 0, client.right - 2 * (kButtonSize + 8), kBandHeight};
    ::DrawTextA(dc, caption, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    ::SelectObject(dc, oldFont);

    GdiObject pen(::CreatePen(PS_SOLID, 2, kCaptionText));  // deleted after it is deselected below
    HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    RECT maximize = ButtonRect(form, Button::kMaximize);
    Fill(dc, maximize, kButtonFace);
    if (::IsZoomed(form)) {
      ::Rectangle(dc, maximize.left + 5, maximize.top + 8, maximize.right - 8, maximize.bottom - 5);
      Line(dc, maximize.left + 8, maximize.top + 5, maximize.right - 5, maximize.top + 5);
      Line(dc, maximize.right - 5, maximize.top + 5, maximize.right - 5, maximize.bottom - 8);
    } else {
      ::Rectangle(dc, maximize.left + 5, maximize.top + 5, maximize.right - 5, maximize.bottom - 5);
    }
    RECT close = ButtonRect(form, Button::kClose);
    Fill(dc, close, kCloseFace);
    Line(dc, close.left + 6, close.top + 6, close.right - 6, close.bottom - 6);
    Line(dc, close.right - 6, close.top + 6, close.left + 6, close.bottom - 6);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
  }

  Button pressed_ = Button::kNone;
};

// The skin's own window only takes the default handling, as foreign code like
// every unit's.
LRESULT CALLBACK WindowExProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultHandling(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<Unit> MakeWindowEx(Form& form, const UnitDescription& description) {
  return std::make_unique<WindowExUnit>(form, description);
}

bool RegisterWindowExClass() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowExProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowExClass;
  return ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace tavrel::form
