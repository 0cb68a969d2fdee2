// The host components a module creates through QELCoCreateInstance: the GUID generator, the
// CGM writer (a placeholder that logs the drawing calls and writes nothing yet) and the palette
// entry object; and their in-process registration.
#pragma once

#include <memory>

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

// Every call is logged; none writes a file yet, so each answers E_NOTIMPL rather than claim
// a drawing that does not exist.
class CGMWriter : public HostObject, public ICGMWriter {
 public:
  QEL_BEGIN_COM_MAP(CGMWriter)
    QEL_COM_INTERFACE_ENTRY(ICGMWriter)
    QEL_COM_INTERFACE_ENTRY(IDrawingSink)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(BeginGroup)(ULONG* p_hGroup_io) override;
  STDMETHOD(EndGroup)() override;
  STDMETHOD(DrawPolyline)(ULONG* p_hGroup_io, ULONG ulCount, const double* p_dX_i, const double* p_dY_i) override;
  STDMETHOD(DrawRectangle)(ULONG* p_hGroup_io, double dX1, double dY1, double dX2, double dY2) override;
  STDMETHOD(DrawCircle)(ULONG* p_hGroup_io, double dCentreX, double dCentreY, double dRadius) override;
  STDMETHOD(DrawText)(ULONG* p_hGroup_io, double dX, double dY, double dAngle, double dWidth, double dHeight,
                      LPCWSTR szText, LONG lFlags) override;
  STDMETHOD(SetLineAttributes)(ULONG cbRecord, const CGMPenRecord* pRecord) override;
  STDMETHOD(SetFillAttributes)(ULONG cbRecord, const CGMFillRecord* pRecord) override;
  STDMETHOD(SetTextAttributes)(ULONG cbRecord, const CGMTextRecord* pRecord) override;
  STDMETHOD(SetPictureAttributes)(ULONG cbRecord, const CGMPictureRecord* pRecord) override;
  STDMETHOD(SetLineWidth)(FLOAT fWidth) override;
  STDMETHOD(Open)(LPCSTR szPath) override;
  STDMETHOD(SetExtents)(double dLeft, double dRight, double dTop, double dBottom) override;
  STDMETHOD(BeginPicture)(ULONG* p_hPicture_io) override;
  STDMETHOD(Close)() override;

 protected:
  CGMWriter() = default;
  ~CGMWriter() = default;
};

// Registers the host's component classes in process (GuidGenerator, CGMWriter, PaletteObj,
// OutlineGenerator, ReconcileMetaData);
// RevokeHostClasses takes them back.
HRESULT RegisterHostClasses(const std::shared_ptr<HostContext>& context);
void RevokeHostClasses();

}  // namespace vhost
