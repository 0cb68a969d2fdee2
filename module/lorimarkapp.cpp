#include "module/lorimarkapp.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "module/classtable.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/registrar.h"
#include "platform/resource.h"
#include "resources/resourcedata.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

constexpr size_t kMaxProductKey = 1023;   // the key's 1024-byte buffer, with its NUL
constexpr size_t kMaxResourcePath = 259;  // a 260-byte path buffer, with its NUL
constexpr char kDefaultProductKey[] = "CLSID";

// What start-up takes and exit gives back; the module state itself is the frame's.
struct FrameState {
  HINSTANCE resourceLibrary = 0;
  // The component-creation library's lookup key before the module set its own.
  std::optional<std::string> previousLookupKey;
};

FrameState& Frame() {
  static FrameState frame;
  return frame;
}

// Anything inside the module: its address names the module to the loader.
void ModuleAnchor() {}

// The resource library named by "QEL_RESPATH" (folder, ending in its separator, directly
// followed by the file name), when it loads and hands out a table this build understands.
HINSTANCE LoadResourceLibrary() {
  std::optional<std::string> folder = qel::GetEnv("QEL_RESPATH");
  if (!folder || folder->empty()) return 0;
  std::string path = *folder + "Lorimark" + "_res.dll";
  // A bare file name would send the loader down the library search path; the value names a
  // place relative to the current folder.
  if (path.find('/') == std::string::npos) path = "./" + path;
  if (path.size() > kMaxResourcePath) return 0;
  HINSTANCE library = AfxLoadLibrary(path.c_str());
  if (library == 0) return 0;
  auto table = GetProcAddressAs<ResourceTableFunction>(library, kResourceTableSymbol);
  if (table == nullptr || !RegisterResourceTable(library, table())) {
    AfxFreeLibrary(library);
    return 0;
  }
  return library;
}

std::string DoubleQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

bool ModulePath(std::string* path) {
  std::string buffer(4096, '\0');
  DWORD n = GetModuleFileNameA(ModuleInstance(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size() - 1) return false;
  buffer.resize(n);
  *path = std::move(buffer);
  return true;
}

// The key from a text: a trailing carriage return (a line written on Windows) is dropped, an
// empty key is the standard one, and a key too long for its buffer is refused (only the
// environment's value can be; the file's line is cut to the buffer as it is read).
HRESULT ProductKeyFrom(std::string text, std::string* key) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxProductKey) return E_INVALIDARG;
  *key = text.empty() ? kDefaultProductKey : text;
  return S_OK;
}

}  // namespace

HRESULT GetProductKey(std::string* key) {
  if (key == nullptr) return E_POINTER;
  try {
    if (std::optional<std::string> env = qel::GetEnv("QEL_DEVELOPER_ENV")) return ProductKeyFrom(*env, key);

    std::string path;
    if (!ModulePath(&path)) return ProductKeyFrom("", key);
    std::string::size_type slash = path.find_last_of("/\\");
    std::string file = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "DLLPROD.TXT";
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return ProductKeyFrom("", key);
    // The line is read into the key's buffer: a longer one is cut to its first 1023 characters.
    char line[kMaxProductKey + 1];
    bool read = std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    if (!read) return ProductKeyFrom("", key);
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return ProductKeyFrom(std::move(text), key);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UpdateRegistry(size_t index, BOOL reg) {
  ClassTable& table = LorimarkClassTable();
  if (index >= table.Size()) return E_INVALIDARG;
  try {
    std::string product, module;
    HRESULT hr = GetProductKey(&product);
    if (FAILED(hr)) return hr;
    if (!ModulePath(&module)) return E_FAIL;
    CRegObject registrar;
    hr = registrar.AddReplacement("PRODUCT", DoubleQuotes(product).c_str());
    if (SUCCEEDED(hr)) hr = registrar.AddReplacement("MODULE", DoubleQuotes(module).c_str());
    if (FAILED(hr)) return hr;
    UINT script = table.Entry(index).registryScript;
    return reg ? registrar.ResourceRegister(ResourceInstance(), script, "REGISTRY")
               : registrar.ResourceUnregister(ResourceInstance(), script, "REGISTRY");
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {
// Classes are created from where they were registered: the component-creation library looks
// under the same product key.
void SetLookupProductKey() {
  std::string key;
  if (SUCCEEDED(GetProductKey(&key))) qel::SetProductKey(key);
}
}  // namespace

HRESULT RegisterServer() {
  SetLookupProductKey();
  ClassTable& table = LorimarkClassTable();
  for (size_t i = 0; i < table.Size(); ++i) QELUnregisterClass(*table.Entry(i).classId, ModuleInstance());
  HRESULT result = S_OK;
  for (size_t i = 0; i < table.Size() && SUCCEEDED(result); ++i) result = UpdateRegistry(i, TRUE);
  // Registered with the component-creation library even after a failed script.
  for (size_t i = 0; i < table.Size(); ++i) QELRegisterClass(*table.Entry(i).classId, ModuleInstance());
  return result;
}

HRESULT UnregisterServer() {
  ClassTable& table = LorimarkClassTable();
  for (size_t i = 0; i < table.Size(); ++i) QELUnregisterClass(*table.Entry(i).classId, ModuleInstance());
  for (size_t i = 0; i < table.Size(); ++i) UpdateRegistry(i, FALSE);
  return S_OK;
}

}  // namespace lorimark

BOOL CLorimarkApp::InitInstance() {
  using namespace lorimark;
  AFX_MODULE_STATE& state = *ModuleState();
  FrameState& frame = Frame();
  HINSTANCE instance = QelModuleFromAddress(reinterpret_cast<const void*>(&ModuleAnchor));
  AfxInitModuleState(&state, instance);
  RegisterResourceTable(instance, resources::LorimarkResourceTable());
  LorimarkClassTable();  // the table and its critical section exist before any request
  frame.resourceLibrary = LoadResourceLibrary();
  if (frame.resourceLibrary != 0) state.resource = frame.resourceLibrary;
  frame.previousLookupKey = qel::ProductKey();
  SetLookupProductKey();
  return TRUE;
}

int CLorimarkApp::ExitInstance() {
  using namespace lorimark;
  AFX_MODULE_STATE& state = *ModuleState();
  FrameState& frame = Frame();
  LorimarkClassTable().ReleaseClassObjects();
  if (frame.resourceLibrary != 0) {
    state.resource = state.instance;
    RevokeResourceTable(frame.resourceLibrary);
    AfxFreeLibrary(frame.resourceLibrary);
    frame.resourceLibrary = 0;
  }
  RevokeResourceTable(state.instance);
  if (frame.previousLookupKey) qel::SetProductKey(*frame.previousLookupKey);
  frame.previousLookupKey.reset();
  return 0;
}
