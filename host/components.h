// The host components a module creates through QELCoCreateInstance: the GUID generator, the
// CGM writer (host/cgmwriter.h) and the palette entry object; and their in-process registration.
#pragma once

#include <memory>

#include "host/cgmwriter.h"
#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class GuidGenerator : public HostObject, public IGuidGenerator {
 public:
  QEL_BEGIN_COM_MAP(GuidGenerator)
    QEL_COM_INTERFACE_ENTRY(IGuidGenerator)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // A random (version 4) GUID.
  STDMETHOD(CreateGuid)(GUID* p_Guid_o) override;

 protected:
  GuidGenerator() = default;
  ~GuidGenerator() = default;
};

// Registers the host's component classes in process (GuidGenerator, CGMWriter, PaletteObj,
// OutlineGenerator, ReconcileMetaData);
// RevokeHostClasses takes them back.
HRESULT RegisterHostClasses(const std::shared_ptr<HostContext>& context);
void RevokeHostClasses();

}  // namespace vhost
