// The host's outline generator component: the visible edges of a 3D view, as the view shows
// them at its own size and camera, written as a binary CGM file (one picture, integer VDC in
// pixels of the view with y up, the view's background colour, each model's edges in its colour).
#pragma once

#include <string>
#include <vector>

#include "host/cgmout.h"
#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class View3D;

// The CGM of a view's visible edges.
std::vector<BYTE> OutlineCgm(View3D& view);

class OutlineGenerator : public HostObject, public IOutlineGenerator {
 public:
  QEL_BEGIN_COM_MAP(OutlineGenerator)
    QEL_COM_INTERFACE_ENTRY(IOutlineGenerator)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // E_POINTER without a broker; the broker's failure for a handle it does not know; E_HANDLE
  // for an object that is not a 3D view; S_FALSE for a view that shows no geometry.
  STDMETHOD(Init)(ULONG hView, IXRObjectBroker* pBroker, ULONG ulFlags) override;
  // E_UNEXPECTED before a successful Init; E_HANDLE when the view has gone; STG_E_CANTSAVE
  // when the file cannot be written (an existing file is then left as it was).
  STDMETHOD(WriteCGM)(LPCSTR szPath) override;

 protected:
  OutlineGenerator() = default;
  ~OutlineGenerator() = default;

 private:
  ULONG view_ = 0;
};

}  // namespace vhost
