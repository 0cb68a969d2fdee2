// The stand-in host with the built module for the capture, palette and Save Palette View tests:
// HostFixture plus the module's annotation class served in process (as its registration would),
// a 3D view to capture, and readers for what the capture left on the palette.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/hostfixture.h"
#include "module/preferences.h"
#include "platform/bstr.h"
#include "platform/module.h"
#include "platform/ole.h"
#include "resources/resourceids.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"

namespace capturetest {

inline const char* kCaptureFailureText = "Failed to capture view.  Failed to capture annotation.";

// An environment variable set (or unset) for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class CaptureHost {
 public:
  // Preferences are stored before the bind reads them.
  explicit CaptureHost(BOOL match = TRUE, COLORREF preference = RGB(255, 255, 255)) {
    lorimark::CapturePreferences prefs;
    prefs.backgroundColorMatch = match;
    prefs.backgroundColor = preference;
    lorimark::StoreCapturePreferences(prefs);
  }
  ~CaptureHost() { Finish(); }

  // Loads and binds the module and serves its annotation class in process.
  HRESULT Start() {
    HRESULT hr = fixture_.Start();
    if (FAILED(hr)) return hr;
    HMODULE module = LoadLibraryA(vhost::DefaultModulePath().c_str());
    if (module == 0) return E_FAIL;
    auto get = GetProcAddressAs<DllGetClassObjectFunction>(module, "DllGetClassObject");
    FreeLibrary(module);  // the host keeps it loaded
    if (!get) return E_FAIL;
    return qel::RegisterInProcessClass(CLSID_AnnObj, [get](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      qel::ComPtr<IClassFactory> factory;
      HRESULT result = get(CLSID_AnnObj, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
      if (FAILED(result)) return result;
      return factory->CreateInstance(outer, riid, ppv);
    });
  }

  // Unbinds, unloads and checks for leaks; "" when clean.
  std::string Finish() {
    if (finished_) return leaks_;
    finished_ = true;
    qel::RevokeInProcessClass(CLSID_AnnObj);
    leaks_ = fixture_.Finish();
    return leaks_;
  }

  // Opens a 3D view of the models and makes it the active one.
  ULONG OpenView(const std::vector<std::string>& models, COLORREF background = RGB(255, 255, 255), LONG width = 320,
                 LONG height = 240) {
    ULONG view = 0;
    EXPECT_EQ(fixture_.Open3DView(models, &view, background), S_OK);
    if (vhost::View3D* v = Host().View(view)) {
      v->State().width = width;
      v->State().height = height;
    }
    EXPECT_EQ(Host().Activate(view), S_OK);
    return view;
  }

  vhost::HostFixture& Fixture() { return fixture_; }
  vhost::ViewerHost& Host() { return fixture_.Host(); }
  vhost::HostContext& Context() { return fixture_.Context(); }
  vhost::HostDiagnostics& Diagnostics() { return fixture_.Diagnostics(); }
  HRESULT Command(UINT id) { return fixture_.SendCommand(id); }
  size_t PaletteCount() { return Host().Palette()->Count(); }
  const std::vector<std::string>& Shown() { return Context().statusTexts; }
  std::string TempPath(const char* name) const { return fixture_.Folder() + "/" + name; }

  // The annotation of palette entry index, with a reference.
  qel::ComPtr<IAnnObj> Annotation(size_t index) {
    qel::ComPtr<IAnnObj> annotation;
    if (index < PaletteCount()) qel::QueryFace(Host().Palette()->Entry(index), &annotation);
    return annotation;
  }

  // The calls of a host method, oldest first.
  std::vector<vhost::CallRecord> Calls(const std::string& method) { return Diagnostics().CallsOf(method); }

 private:
  vhost::HostFixture fixture_;
  bool finished_ = false;
  std::string leaks_;
};

// Bytes of one of the annotation's copy-out getters.
inline std::vector<BYTE> Bitmap(IAnnObj* annotation, INT* width = nullptr, INT* height = nullptr) {
  ULONG size = 0;
  if (FAILED(annotation->GetBitmapLen(&size)) || size == 0) return {};
  std::vector<BYTE> bytes(size);
  INT w = 0, h = 0;
  if (FAILED(annotation->GetBitmap(bytes.data(), &size, &w, &h))) return {};
  if (width) *width = w;
  if (height) *height = h;
  return bytes;
}

inline std::vector<BYTE> SessionData(IAnnObj* annotation) {
  ULONG size = 0;
  if (FAILED(annotation->GetSessionDataLen(&size)) || size == 0) return {};
  std::vector<BYTE> bytes(size);
  if (FAILED(annotation->GetSessionData(bytes.data(), &size))) return {};
  return bytes;
}

inline COLORREF BackgroundOf(IAnnObj* annotation) {
  BYTE r = 0, g = 0, b = 0;
  annotation->GetBGColor(&r, &g, &b);
  return RGB(r, g, b);
}

}  // namespace capturetest
