// The host's CGM writer component: the drawing calls it receives between Open and Close become
// one binary CGM picture (real VDC), written when the file is closed.
//
// Attributes are taken as they come; primitives need a begun picture. The drawing records are
// read so: pen colour words are red, green and blue (0 to 255), the pen's width is a scaled line
// width; the fill record's word 28 is the interior style (1 solid, else hollow); the text
// record's height is the character height, its font is looked up in the fonts announced (size-0
// records) or added to them. Groups are counted, not written. Open on a writer whose picture was
// never closed drops that picture and starts a new file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cgmout.h"
#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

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

 private:
  enum class Stage { Closed, Open, Picture };
  HRESULT NeedOpen() const { return stage_ == Stage::Closed ? E_UNEXPECTED : S_OK; }
  HRESULT NeedPicture() const { return stage_ == Stage::Picture ? S_OK : E_UNEXPECTED; }
  int FontIndex(const char* name);

  Stage stage_ = Stage::Closed;
  std::string path_;
  bool haveExtents_ = false;
  double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  std::vector<std::string> fonts_;
  std::unique_ptr<CgmEncoder> body_;
  double characterHeight_ = 0;
  ULONG groups_ = 0;
  int openGroups_ = 0;
  ULONG pictures_ = 0;
};

}  // namespace vhost
