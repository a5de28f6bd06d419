/*
 * Wraps each browser control that the window layer creates, so that tests can see how it is closed
 * and can run their own code inside it. Constructing RecordedBrowserControls swaps the bound
 * CoCreateInstance for CreateRecorded. When an IOleObject is asked for, CreateRecorded hands it
 * over inside a RecordingOleObject. That object's QueryInterface in turn hands out
 * InPlaceActiveObject and InPlaceObject wrappers around the real in-place interfaces. All of these
 * share two process-wide globals: the list of closings, which RecordingOleObject appends to, and
 * the armed code pointer, which the first wrapped TranslateAccelerator or SetObjectRects takes and
 * clears.
 */
#include "tests/support/recorded_browser_control.h"

#include <ole2.h>

#include <utility>

namespace tavrel::test_support {
namespace {

// Shared by every wrapped control and every RecordedBrowserControls; nothing but Clear empties it,
// so entries stay after a RecordedBrowserControls goes out of scope.
std::vector<std::string> g_closings;
// Set by RunInsideControlOnce; null means nothing is armed.
RecordedBrowserControls::ControlCode g_codeInsideControl = nullptr;

// Runs the test's code as part of the control's own, once per arming.
void RunCodeInsideControl(const char* call) {
  // std::exchange clears the slot before the code runs, so only the first wrapped call after
  // arming runs it. A TranslateAccelerator or SetObjectRects that the test's code itself causes
  // finds the slot already empty.
  if (auto code = std::exchange(g_codeInsideControl, nullptr)) code(call);
}

// The control's in-place interfaces as the layer sees them: each passes its
// calls on to the real control, and the two through which the control's own
// code runs (its key translation, and the fitting the layer asks of it) run
// the test's code first. Any other interface asked of them comes from the
// control as the layer sees it.
template <class Interface>
class InPlaceWrapper : public Interface {
 public:
  // Takes over the reference to `real` that Wrapped obtained. It also holds one on `outer`, so the
  // RecordingOleObject lives at least as long as any of its wrappers.
  InPlaceWrapper(Interface* real, IUnknown* outer, REFIID iid) : real_(real), outer_(outer), iid_(iid) {
    outer_->AddRef();
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IOleWindow is answered here because both wrapped interfaces derive from it, so GetWindow
    // stays on the wrapper. Everything else, IUnknown included, goes to the outer object, which
    // keeps the control's identity on the RecordingOleObject.
    if (iid == iid_ || iid == IID_IOleWindow) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return outer_->QueryInterface(iid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // A new wrapper starts at 1 for the reference handed to the caller; at zero it gives back both
  // the real interface and the outer object it held.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      real_->Release();
      outer_->Release();
      delete this;
    }
    return left;
  }
  STDMETHODIMP GetWindow(HWND* window) override { return real_->GetWindow(window); }
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override { return real_->ContextSensitiveHelp(enter); }

 protected:
  // Protected so that a wrapper is destroyed only through Release.
  virtual ~InPlaceWrapper() = default;
  Interface* const real_;

 private:
  IUnknown* const outer_;
  const IID iid_;
  ULONG references_ = 1;
};

class InPlaceActiveObject : public InPlaceWrapper<IOleInPlaceActiveObject> {
 public:
  InPlaceActiveObject(IOleInPlaceActiveObject* real, IUnknown* outer)
      : InPlaceWrapper(real, outer, IID_IOleInPlaceActiveObject) {}

  // The test's code runs before the real control sees the key, so it runs while the layer is in
  // the middle of its key handling.
  STDMETHODIMP TranslateAccelerator(LPMSG message) override {
    RunCodeInsideControl("TranslateAccelerator");
    return real_->TranslateAccelerator(message);
  }
  STDMETHODIMP OnFrameWindowActivate(BOOL active) override { return real_->OnFrameWindowActivate(active); }
  STDMETHODIMP OnDocWindowActivate(BOOL active) override { return real_->OnDocWindowActivate(active); }
  STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override {
    return real_->ResizeBorder(border, window, frame);
  }
  STDMETHODIMP EnableModeless(BOOL enable) override { return real_->EnableModeless(enable); }
};

class InPlaceObject : public InPlaceWrapper<IOleInPlaceObject> {
 public:
  InPlaceObject(IOleInPlaceObject* real, IUnknown* outer) : InPlaceWrapper(real, outer, IID_IOleInPlaceObject) {}

  STDMETHODIMP InPlaceDeactivate() override { return real_->InPlaceDeactivate(); }
  STDMETHODIMP UIDeactivate() override { return real_->UIDeactivate(); }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override {
    // The test's code runs first, while the layer is in the middle of fitting the control to its
    // rectangles.
    RunCodeInsideControl("SetObjectRects");
    return real_->SetObjectRects(position, clip);
  }
  STDMETHODIMP ReactivateAndUndo() override { return real_->ReactivateAndUndo(); }
};

// The real control's `Real` interface behind a `Wrapper`, or the failure.
template <class Wrapper, class Real>
HRESULT Wrapped(IUnknown* real, REFIID iid, IUnknown* outer, void** object) {
  // The QueryInterface below yields one reference, and the new wrapper owns it. A success that
  // leaves the pointer null counts as E_NOINTERFACE, so the caller never gets a wrapper around
  // nothing.
  Real* inner = nullptr;
  const HRESULT found = real->QueryInterface(iid, reinterpret_cast<void**>(&inner));
  if (FAILED(found) || inner == nullptr) {
    *object = nullptr;
    return FAILED(found) ? found : E_NOINTERFACE;
  }
  *object = static_cast<Real*>(new Wrapper(inner, outer));
  return S_OK;
}

// The control's IOleObject as the layer sees it; its in-place interfaces are
// the wrappers above, and every other interface that the layer asks for comes
// from the real control.
class RecordingOleObject : public IOleObject {
 public:
  explicit RecordingOleObject(IOleObject* real) : real_(real) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Only IUnknown and IOleObject are answered by this object itself. Each in-place request
    // builds a fresh wrapper rather than reusing one.
    if (iid == IID_IUnknown || iid == IID_IOleObject) {
      *object = static_cast<IOleObject*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IOleInPlaceActiveObject) {
      return Wrapped<InPlaceActiveObject, IOleInPlaceActiveObject>(real_, iid, this, object);
    }
    if (iid == IID_IOleInPlaceObject) return Wrapped<InPlaceObject, IOleInPlaceObject>(real_, iid, this, object);
    // Any other interface comes straight from the real control, so calls made through it are
    // neither recorded nor armed.
    return real_->QueryInterface(iid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      // The reference that CoCreateInstance returned is owned here and is given back with the last
      // Release.
      real_->Release();
      delete this;
    }
    return left;
  }

  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    // Only a null site is noted, not a real one. The note is taken before the call is passed on,
    // so it keeps its place in the order even if the control's call re-enters.
    if (site == nullptr) g_closings.push_back("SetClientSite(null)");
    return real_->SetClientSite(site);
  }
  STDMETHODIMP Close(DWORD saveOption) override {
    g_closings.push_back("Close");
    return real_->Close(saveOption);
  }
  STDMETHODIMP GetClientSite(IOleClientSite** site) override { return real_->GetClientSite(site); }
  STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override { return real_->SetHostNames(app, object); }
  STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override { return real_->SetMoniker(which, moniker); }
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override {
    return real_->GetMoniker(assign, which, moniker);
  }
  STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override {
    return real_->InitFromData(data, creation, reserved);
  }
  STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override {
    return real_->GetClipboardData(reserved, data);
  }
  STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                      LPCRECT position) override {
    return real_->DoVerb(verb, message, site, index, parent, position);
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override { return real_->EnumVerbs(verbs); }
  STDMETHODIMP Update() override { return real_->Update(); }
  STDMETHODIMP IsUpToDate() override { return real_->IsUpToDate(); }
  STDMETHODIMP GetUserClassID(CLSID* id) override { return real_->GetUserClassID(id); }
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override { return real_->GetUserType(form, type); }
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override { return real_->SetExtent(aspect, size); }
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override { return real_->GetExtent(aspect, size); }
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override { return real_->Advise(sink, connection); }
  STDMETHODIMP Unadvise(DWORD connection) override { return real_->Unadvise(connection); }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override { return real_->EnumAdvise(advises); }
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override { return real_->GetMiscStatus(aspect, status); }
  STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override { return real_->SetColorScheme(palette); }

 private:
  virtual ~RecordingOleObject() = default;
  IOleObject* real_;
  ULONG references_ = 1;
};

// CoCreateInstanceBound reaches the function the slot held before the replacement. Failures, null
// results and requests for any interface other than IOleObject come back unchanged, so a control
// created for IUnknown is not wrapped.
HRESULT WINAPI CreateRecorded(REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  const HRESULT created = tavrel::bound::CoCreateInstanceBound()(id, outer, context, iid, object);
  if (FAILED(created) || object == nullptr || *object == nullptr || iid != IID_IOleObject) return created;
  *object = static_cast<IOleObject*>(new RecordingOleObject(static_cast<IOleObject*>(*object)));
  return created;
}

}  // namespace

// creation_ puts CreateRecorded into the CoCreateInstance slot for this object's lifetime and
// restores the earlier function when the object is destroyed.
RecordedBrowserControls::RecordedBrowserControls()
    : creation_(tavrel::bound::CoCreateInstanceReplacement, &CreateRecorded) {}

const std::vector<std::string>& RecordedBrowserControls::Closings() const { return g_closings; }

void RecordedBrowserControls::Clear() { g_closings.clear(); }

// Arming again replaces any code that has not run yet.
void RecordedBrowserControls::RunInsideControlOnce(ControlCode code) { g_codeInsideControl = code; }

}  // namespace tavrel::test_support
