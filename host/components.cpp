/*
 * Supplies the random GUID component and puts the host's component classes into the in-process
 * class table. A creator registered here first locks the host context, then reports the creation
 * to its diagnostics and only then builds the object, so creation fails once the context is gone.
 */
#include "host/components.h"

#include <random>

#include "host/hostcontext.h"
#include "host/outlinegen.h"
#include "host/palette.h"
#include "host/reconcile.h"
#include "support/qelcom.h"

namespace vhost {

HRESULT GuidGenerator::CreateGuid(GUID* p_Guid_o) {
  if (HRESULT hr = Enter("IGuidGenerator::CreateGuid"); FAILED(hr)) return hr;
  if (!p_Guid_o) return E_POINTER;
  // One engine, seeded on first use, serves all generator objects.
  static std::mt19937_64 engine{std::random_device{}()};
  const uint64_t a = engine(), b = engine();
  GUID g{};
  g.Data1 = static_cast<uint32_t>(a);
  g.Data2 = static_cast<uint16_t>(a >> 32);
  // The top four bits give way to the version: 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
  // The top two bits become binary 10, so 0xFF turns into 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  *p_Guid_o = g;
  return S_OK;
}

HRESULT RegisterHostClasses(const std::shared_ptr<HostContext>& context) {
  // The creators hold the context weakly: the class table must not keep a closed host alive.
  std::weak_ptr<HostContext> weak = context;
  // The tag carries only the class type into the generic lambda. The pointer kind is stored, not
  // the text, so it must be a string that outlives the registration, such as a literal.
  auto creator = [weak](auto tag, const char* kind) {
    using T = typename decltype(tag)::type;
    return qel::ClassCreator([weak, kind](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      auto ctx = weak.lock();
      if (!ctx) {
        if (ppv) *ppv = nullptr;
        return CO_E_NOTINITIALIZED;
      }
      if (HRESULT hr = ctx->diagnostics.Enter(std::string("Create::") + kind, GuidText(riid)); FAILED(hr)) {
        if (ppv) *ppv = nullptr;
        return hr;
      }
      return CreateHostInstance<T>(ctx, kind, outer, riid, ppv);
    });
  };
  // Registration stops at the first failure and returns that result; classes registered before it
  // stay until RevokeHostClasses.
  HRESULT hr =
      qel::RegisterInProcessClass(CLSID_GuidGenerator, creator(std::type_identity<GuidGenerator>{}, "GuidGenerator"));
  if (SUCCEEDED(hr))
    hr = qel::RegisterInProcessClass(CLSID_CGMWriter, creator(std::type_identity<CGMWriter>{}, "CGMWriter"));
  if (SUCCEEDED(hr))
    hr = qel::RegisterInProcessClass(CLSID_PaletteObj, creator(std::type_identity<PaletteObj>{}, "PaletteObj"));
  if (SUCCEEDED(hr))
    hr = qel::RegisterInProcessClass(CLSID_OutlineGenerator,
                                     creator(std::type_identity<OutlineGenerator>{}, "OutlineGenerator"));
  if (SUCCEEDED(hr))
    hr = qel::RegisterInProcessClass(CLSID_ReconcileMetaData,
                                     creator(std::type_identity<ReconcileMetaData>{}, "ReconcileMetaData"));
  return hr;
}

// This list must match the one in RegisterHostClasses, or a class would stay registered after the
// host has gone.
void RevokeHostClasses() {
  qel::RevokeInProcessClass(CLSID_GuidGenerator);
  qel::RevokeInProcessClass(CLSID_CGMWriter);
  qel::RevokeInProcessClass(CLSID_PaletteObj);
  qel::RevokeInProcessClass(CLSID_OutlineGenerator);
  qel::RevokeInProcessClass(CLSID_ReconcileMetaData);
}

}  // namespace vhost
