// Records how the window layer closes its browser controls. While a
// RecordedBrowserControls is in scope, every control that the layer creates
// through the bound CoCreateInstance is handed over behind a thin IOleObject
// that passes each call on to the real control and notes Close and
// SetClientSite(NULL) first. Its in-place interfaces come behind thin wrappers
// too, so that a test can run code of its own as part of the control's: inside
// its key translation or inside its fitting to the layer's rectangles.
#pragma once

#if !defined(TAVREL_PLATFORM_SEAM)
#error "recorded_browser_control.h is for test builds linked with the *_seam libraries"
#endif

#include <string>
#include <vector>

#include "runtime/bound_api.h"
#include "tests/support/platform_seam.h"

namespace tavrel::test_support {

class RecordedBrowserControls {
 public:
  RecordedBrowserControls();
  RecordedBrowserControls(const RecordedBrowserControls&) = delete;
  RecordedBrowserControls& operator=(const RecordedBrowserControls&) = delete;

  // "Close" and "SetClientSite(null)", in the order the controls got them.
  const std::vector<std::string>& Closings() const;
  void Clear();

  // `code` runs once, inside the next call of the control's
  // IOleInPlaceActiveObject::TranslateAccelerator or
  // IOleInPlaceObject::SetObjectRects, before the call is passed on; `call`
  // names it. nullptr disarms it.
  using ControlCode = void (*)(const char* call);
  void RunInsideControlOnce(ControlCode code);

 private:
  Replacement<decltype(&::CoCreateInstance)> creation_;
};

}  // namespace tavrel::test_support
