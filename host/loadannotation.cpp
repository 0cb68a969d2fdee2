// An annotation read from its memory form (as a file stores it) put on the palette and selected,
// as a capture would leave it: older annotations come back into a session this way.
#include "host/palette.h"
#include "host/viewerhost.h"
#include "support/qelcom.h"

namespace vhost {

HRESULT ViewerHost::LoadAnnotation(const std::vector<BYTE>& form, std::string* why) {
  auto fail = [&](HRESULT hr, const std::string& text) {
    if (why) *why = text;
    return hr;
  };
  if (!palette_) return fail(E_UNEXPECTED, "no Annotation Palette");
  if (form.empty() || form.size() > UINT32_MAX) return fail(E_INVALIDARG, "no annotation form");
  qel::ComPtr<IPersistMemory> persist;
  HRESULT hr = QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistMemory,
                                   persist.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return fail(hr, "the module's annotation class cannot be created (is the module registered?)");
  std::vector<BYTE> copy(form);  // Load takes a writable block
  hr = persist->Load(copy.data(), static_cast<ULONG>(copy.size()));
  if (FAILED(hr)) return fail(hr, "the annotation refused its form");
  qel::ComPtr<IPaletteObj> entry;
  hr = persist->QueryInterface(IID_IPaletteObj, entry.ReleaseAndGetVoidAddress());
  if (FAILED(hr) || !entry) return fail(FAILED(hr) ? hr : E_NOINTERFACE, "the annotation has no palette face");
  hr = palette_->Add(entry.Get());
  if (FAILED(hr)) return fail(hr, "the palette refused the entry");
  palette_->Select(static_cast<LONG>(palette_->Count()) - 1);
  return S_OK;
}

}  // namespace vhost
