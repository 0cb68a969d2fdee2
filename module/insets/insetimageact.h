// InsetImageAct: the activator the host creates for an annotation inset (its "ClassId" key). It
// relaunches the 3D view the inset was captured from and makes that view the current launch.
// It keeps no state of its own: every activation works on the module-wide launch context.
#pragma once

#include "frame/moduleframe.h"
#include "platform/com.h"
#include "resources/typelib/all.h"

namespace lorimark {

class InsetImageAct : public qel::ComObjectRoot, public IInsetImageAct, public IInsetImageMetaData {
 public:
  QEL_BEGIN_COM_MAP(InsetImageAct)
    QEL_COM_INTERFACE_ENTRY(IInsetImageAct)
    QEL_COM_INTERFACE_ENTRY(IInsetImageMetaData)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return Module(); }

  // --- IInsetImageMetaData ---
  STDMETHOD(Activate)(IUnknown* pIGRepAttribute, ULONG hAttribute, ULONG hInset) override;

 protected:
  InsetImageAct() = default;
  ~InsetImageAct() = default;
};

// Fills the launch context and marks the launch active. Each interface is stored with a new
// reference taken before the one it replaces is released; the reconcile document also becomes
// the module's current one.
HRESULT SetLaunchContext(const GUID& annotationId, ULONG launchedView, ULONG sourceDocument, ULONG inset,
                         ULONG attribute, IGRepAttribute* attributeInterface, IUnknown* layer,
                         IReconcileDocument* reconcileDocument, double x0, double y0, double x1, double y1);

// Byte offsets of the view settings words a relaunch clears.
inline constexpr int kRelaunchClearedSettings[] = {0, 4, 8, 12, 24, 64, 68, 72};
// Where a relaunched view's window goes, relative to where it opened.
inline constexpr LONG kRelaunchOffsetX = 15;
inline constexpr LONG kRelaunchOffsetY = 20;

}  // namespace lorimark
