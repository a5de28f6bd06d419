// Forms: a top-level window and its units, described as data and loaded by the
// run time, with numbered properties and events bound to the program's
// handlers. Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/text.h"

struct IDispatch;

namespace tavrel::form {

// What an event handler gives back: a value, or none.
using EventResult = std::optional<std::int32_t>;
// Handlers receive the event's integer arguments in order.
using EventHandler = EventResult (*)(const std::vector<std::int32_t>& args);

struct EventBinding {
  int event;
  EventHandler handler;
};

// Event numbers of a form window.
inline constexpr int kEventCreated = 0;
inline constexpr int kEventWillBeDestroyed = 2;
inline constexpr int kEventMoved = 3;
inline constexpr int kEventSizeChanged = 4;
// The Label's one event: a 0x8075 message reached its window (wParam, lParam).
inline constexpr int kLabelEventSignal = 0;
inline constexpr std::uint32_t kLabelSignalMessage = 0x8075;
// HtmlViewer events.
inline constexpr int kHtmlEventNavigateComplete = 1;
inline constexpr int kHtmlEventNewWindow = 9;

// Property numbers. 0-3 hold for every unit and for the window itself.
inline constexpr int kPropLeft = 0;
inline constexpr int kPropTop = 1;
inline constexpr int kPropWidth = 2;
inline constexpr int kPropHeight = 3;
inline constexpr int kHtmlPropUrl = 11;
inline constexpr int kHtmlPropStatusText = 12;

enum class UnitType { kLabel, kHtmlViewer, kWindowEx };

// Stored settings of an HtmlViewer.
struct HtmlViewerSettings {
  int fontSize = 2;  // zoom level 0..4
  bool offline = false;
  bool silent = true;
  Text url;  // opened when the viewer is created; empty: no page
};

struct UnitDescription {
  UnitType type;
  Text name;  // code page 936
  int left, top, width, height;
  bool visible;
  bool tabStop;
  HtmlViewerSettings html;  // HtmlViewer only
  std::vector<EventBinding> events;
};

struct WindowDescription {
  Text className;
  Text caption;
  int outerWidth, outerHeight;
  int storedLeft, storedTop;  // used when not centred
  bool centred;
  bool resizableFrame;
  bool maximizeBox;
  bool minimizeBox;
  bool escCloses;
  std::vector<UnitDescription> units;  // in stacking order, top first
  std::vector<EventBinding> events;
};

class Form;

// One unit of a form. Properties 0-3 are in the parent's client coordinates.
class Unit {
 public:
  Unit(Form& form, const UnitDescription& description);
  virtual ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  const UnitDescription& Description() const { return description_; }
  Form& Owner() const { return form_; }
  HWND Window() const { return window_; }

  virtual std::int32_t IntProperty(int number) const;
  virtual void SetIntProperty(int number, std::int32_t value);
  virtual Text TextProperty(int number) const;
  virtual void SetTextProperty(int number, const Text& value);

  // Creates the unit's window, hidden; false when it cannot be made.
  virtual bool Create() = 0;
  // Lets the unit see its form's messages first (the skin draws this way);
  // true when it handled the message and `result` holds the answer.
  virtual bool FilterFormMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }
  // Lets the unit take a keyboard message before the form does.
  virtual bool PreTranslate(MSG*) { return false; }

  // Raises one of the unit's events; no value when no handler is bound or
  // events are held back.
  EventResult Raise(int event, const std::vector<std::int32_t>& args = {});

 protected:
  void SetWindow(HWND window) { window_ = window; }

 private:
  Form& form_;
  const UnitDescription& description_;
  HWND window_ = nullptr;
};

// Lifetime of a form and its units. A handler may close the window whose
// event it handles (a partner that answers a message with WM_CLOSE, the skin's
// close button, a second close during the purge), and the code that raised
// the event still has work to finish. So a form and its units are deleted
// only when none of their code is running: every entry from the platform into
// a form (the window procedures of the form and of its units, the browser's
// event sink, loading, the run time's own handling of queued messages) holds
// a FormPin for its whole run. The window's end (WM_NCDESTROY) only marks the
// form ended; the last pin to go deletes it. Until then the ended form is
// still found by its description, with no window: Alive() is false, writes to
// its placement go nowhere and no event of its window is raised again.
//
// Foreign code is another matter (runtime/foreign_code.h): on the user-
// interface thread the program's own code is its forms and units, meaning
// their windows, procedures and event handlers, and everything else that runs
// there is foreign. A hosted control torn down while its own code is still on
// the stack may crash on Windows when that code goes on, and foreign code may
// run a message loop of its own (a menu, a drag out of the page, a dialog of
// the page, a modal call back to a partner) that dispatches whatever close a
// partner posts or sends meanwhile. The windows' default handling is the
// system's code, and counts as foreign as a whole wherever the procedures of
// our forms and units call it: what runs a loop there (moving or sizing a
// window, its system menu however it is asked for, the keyboard's menu mode,
// the tracking of a press on the frame) is the system's to decide. Only the
// Close command runs unmarked, as its whole work is the close. The fatal error
// box is another loop of the system's that our code enters, and counts too.
// So a form acts on a close only when no foreign code is on its thread's
// stack. A close that arrives while some is waits until the outermost foreign
// run has returned, and is then posted again, for every live form that put one
// off; meanwhile the form that put it off stays in memory. While any close
// waits, every menu of the thread is ended and every move or size cancelled
// (WM_CANCELMODE, which ends it on Windows), the ones open when the close
// arrives and the ones that begin while it waits (runtime/close_wait.h), so
// that the close acts as soon as the loop's code returns; a drag or a dialog
// keeps it waiting. Esc, Alt+F4 (whose Close command the default handling
// posts), the skin's close button (which sends the Close command) and a
// partner's close that reaches the program's own loop act at once, inside
// their own message; a press on the caption's close box closes one loop turn
// after its release, as the press's tracking is the system's.
// At the top of the program's own loop, before it waits, no code of any kind
// is on the thread's stack: a mark still raised there was left behind (a
// newer return hook of another component that did not pass the return on),
// and the loop drops it and acts on the closes that it held off. A mark may
// also be left inside the loop's wait, by a message that another thread sends
// to a window that is not ours; a close put off then wakes the loop, which
// drops the mark at its top and acts on the close. A close that comes during
// the window's destruction has nothing left to close and is swallowed before
// that; and a put-off close whose window has ended meanwhile is not sent
// again.
class Form {
 public:
  explicit Form(const WindowDescription& description);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const WindowDescription& Description() const { return description_; }
  HWND Window() const { return window_; }
  bool EventsReleased() const { return eventsReleased_; }
  // Its window exists and has not begun its end (WM_NCDESTROY).
  bool Alive() const { return window_ != nullptr && !ended_; }

  // The unit of that name; ends the program with a fatal error when the form
  // has none.
  Unit& UnitNamed(const Text& name) const;
  const std::vector<std::unique_ptr<Unit>>& Units() const { return units_; }

  // Window properties 0-3 in screen coordinates; a write moves or sizes the
  // window at once and keeps the other dimension.
  std::int32_t IntProperty(int number) const;
  void SetIntProperty(int number, std::int32_t value);
  int ClientWidth() const;
  int ClientHeight() const;

  EventResult Raise(int event, const std::vector<std::int32_t>& args = {});

 private:
  friend class FormPin;
  friend void ForeignCodeReturned();
  friend Form* LoadWindow(const WindowDescription& description);
  friend LRESULT CALLBACK FormProcedure(HWND, UINT, WPARAM, LPARAM);
  bool Load();
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // For the first show: whether the window's position, or its size, differs
  // from the one last reported, which it then becomes.
  bool PositionChangedSinceReported();
  bool SizeChangedSinceReported();
  // Holds a close off until foreign code has returned (see above).
  void PutOffClose();
  // Lets go of a pin; the last pin of an ended form deletes it.
  void Unpin();

  const WindowDescription& description_;
  HWND window_ = nullptr;
  bool eventsReleased_ = false;
  // Set while loading shows the window: the size and move messages of the
  // first show belong to the creation, whose events loading raised itself,
  // unless the show really moved or sized the window (a launcher that asked
  // for a maximised or minimised start). Each raises its event only for a
  // placement that differs from the last one reported.
  bool holdPlacementEvents_ = false;
  struct Placement {
    POINT position;  // on the screen
    SIZE outer;
    SIZE client;
  };
  Placement CurrentPlacement() const;
  Placement reported_{};
  bool created_ = false;     // the window and its units were made
  bool destroying_ = false;  // WM_DESTROY has begun
  bool ended_ = false;       // WM_NCDESTROY has come
  int pins_ = 0;
  bool closePutOff_ = false;  // a close waits for foreign code (holds a pin)
  std::vector<std::unique_ptr<Unit>> units_;  // in the description's order
};

// Keeps a form and its units in memory while the platform's call into them
// runs; the last pin of an ended form deletes it (see Form).
class FormPin {
 public:
  explicit FormPin(Form& form) : form_(form) { ++form_.pins_; }
  ~FormPin() { form_.Unpin(); }
  FormPin(const FormPin&) = delete;
  FormPin& operator=(const FormPin&) = delete;

 private:
  Form& form_;
};

// Clamps of the position and size properties.
std::int32_t ClampPosition(std::int32_t value);
std::int32_t ClampSize(std::int32_t value);

// Loads a window from its description: hidden and placed, units created and
// stacked in order, visible units shown without activation, then the created,
// moved and size-changed events, each once and only while the window exists,
// then shown. A window that cannot be loaded ends the process through the
// fatal error box with exit code -1. Returns null only when a handler closed
// the window during the load.
Form* LoadWindow(const WindowDescription& description);
// The loaded form of that description, or a fatal error when there is none.
// A form whose window has ended is still found while one of its events runs.
Form& LoadedWindow(const WindowDescription& description);
// The loaded form of that description, or null.
Form* FindLoadedWindow(const WindowDescription& description);
// Whether some form's window is still alive.
bool AnyWindowExists();

// Sets the run time up on the user-interface thread: OLE, the marks of
// foreign code there, the program's directory (also made the current
// directory) and the window classes. Call once before anything else here.
void Initialise();
// The routine that the exit clean-up calls once.
void RegisterExitRoutine(void (*routine)());
// Runs the message loop until WM_QUIT; the quit message is posted when the
// last form window has been destroyed completely. It is the thread's outermost
// loop: before each wait it drops a foreign mark left behind (see Form), and a
// close put off while it waits wakes it for that.
void RunMessageLoop();
// The exit clean-up: the exit routine once, then OLE is released.
void ExitCleanUp();

// The run time's own handling of a message taken from the user-interface
// thread's queue, before the default translation and dispatch: the browser's
// keys, the forms' Esc key, and the dispatch of the messages that run foreign
// code (for a window that is not one of our own, or a timer's callback),
// which it marks as such (see Form). True when it has dealt with the message.
// The message loop calls it, and Initialise installs it for letting pending
// messages run as well. Messages are taken and dispatched in Unicode, so that
// a character reaches a Unicode window (the page's) as it was sent or typed.
bool TakeQueuedMessage(MSG& message);

}  // namespace tavrel::form
