// The interface and identifiers of the small loadable module the platform and support tests load.
#pragma once

#include "platform/unknwn.h"

constexpr CLSID CLSID_TestWidget = MakeGuid("{5A0C7E51-2B7D-4C11-9E3A-0D4F61A2B001}");
constexpr IID IID_ITestWidget = MakeGuid("{5A0C7E51-2B7D-4C11-9E3A-0D4F61A2B002}");

struct ITestWidget : IUnknown {
  virtual HRESULT GetValue(LONG* value) = 0;
  // The module's own instance handle, found from an address inside it.
  virtual HRESULT GetModuleInstance(HINSTANCE* instance) = 0;

 protected:
  ~ITestWidget() = default;
};
