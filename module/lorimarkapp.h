// The module frame: the application object that starts and stops the module, the module's
// framework state and lock count, the choice of the resource library, and registration.
#pragma once

#include <string>

#include "frame/moduleframe.h"
#include "platform/wintypes.h"

// Runs at load (InitInstance) and unload (ExitInstance) of the module.
class CLorimarkApp {
 public:
  // Prepares the class table and the module's own resources, then picks the resource library.
  BOOL InitInstance();
  // Drops the cached class objects and frees the resource library.
  int ExitInstance();
};

namespace lorimark {

// The product key the classes are registered under (see UpdateRegistry): "QEL_DEVELOPER_ENV",
// else the first line of "DLLPROD.TXT" beside the module (cut to 1023 characters), else
// "CLSID". E_INVALIDARG when the environment's key would not fit its 1023 characters. The
// module's start-up and registration point the component-creation library's lookup at it.
HRESULT GetProductKey(std::string* key);

// Runs the registry script of class-table entry `index` with the replacements "PRODUCT" and
// "MODULE"; TRUE registers, FALSE unregisters.
HRESULT UpdateRegistry(size_t index, BOOL reg);

HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace lorimark
