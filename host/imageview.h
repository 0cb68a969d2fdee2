// A host image view as a named object that takes page loaders (IImageViewLoaders), and the
// loadee it hands a loader: a drawing sink that records the calls it receives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/hostcontext.h"
#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class ImageView : public HostObject, public IImageViewLoaders {
 public:
  QEL_BEGIN_COM_MAP(ImageView)
    QEL_COM_INTERFACE_ENTRY(IImageViewLoaders)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // Keeps the loader (one reference) under its name; a second loader of a name replaces the first.
  STDMETHOD(RegisterLoader)(ILoader* pLoader, LPCSTR szName) override;

  ILoader* Loader(const std::string& name) const;
  size_t LoaderCount() const { return loaders_.size(); }
  // Lets go of the loaders (a module's loader must not outlive the module's code).
  void Close() { loaders_.clear(); }

 protected:
  ImageView() = default;
  ~ImageView() = default;

 private:
  std::vector<std::pair<std::string, qel::ComPtr<ILoader>>> loaders_;
};

// Enters a named image view into the broker's table; its handle, or 0.
ULONG OpenImageView(const std::shared_ptr<HostContext>& context, const std::string& name);

class Loadee : public HostObject, public IDrawingSink {
 public:
  QEL_BEGIN_COM_MAP(Loadee)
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

  // The calls received, one word each ("BeginGroup", "DrawPolyline 3", ...).
  const std::vector<std::string>& Calls() const { return calls_; }
  int OpenGroups() const { return openGroups_; }

 protected:
  Loadee() = default;
  ~Loadee() = default;

 private:
  std::vector<std::string> calls_;
  int openGroups_ = 0;
  ULONG nextGroup_ = 0;
};

}  // namespace vhost
