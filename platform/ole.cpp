/*
 * Keeps the process-wide OLE state: two initialisation counts, task memory on the C heap, and a
 * table from window to drop target. Each OLE initialisation also holds one COM initialisation, so
 * the OLE calls go through the COM ones. The counts share one lock and the table has another.
 * Neither lock may be held while calling a function here that takes it again, because std::mutex
 * is not recursive.
 */
#include "platform/ole.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/kernel.h"

// --- COM and OLE initialisation --------------------------------------------------------------

namespace {
std::mutex g_initLock;
LONG g_comCount = 0;
LONG g_oleCount = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
  std::lock_guard<std::mutex> hold(g_initLock);
  return g_comCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  std::lock_guard<std::mutex> hold(g_initLock);
  if (g_comCount > 0) --g_comCount;
}

// COM is counted before the lock is taken, since CoInitializeEx locks it too. With COM already
// initialised once, the first call here still returns S_OK, although hr is S_FALSE and the COM
// count becomes 2.
HRESULT OleInitialize(LPVOID reserved) {
  HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  std::lock_guard<std::mutex> hold(g_initLock);
  return g_oleCount++ == 0 ? S_OK : hr;
}

void OleUninitialize() {
  {
    std::lock_guard<std::mutex> hold(g_initLock);
    // An unmatched call stops here, so it cannot use up a COM initialisation that someone else
    // made.
    if (g_oleCount == 0) return;
    --g_oleCount;
  }
  CoUninitialize();
}

namespace qel {
LONG ComInitializeCount() {
  std::lock_guard<std::mutex> hold(g_initLock);
  return g_comCount;
}
LONG OleInitializeCount() {
  std::lock_guard<std::mutex> hold(g_initLock);
  return g_oleCount;
}
}  // namespace qel

// --- task memory -----------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

LPVOID CoTaskMemRealloc(LPVOID block, size_t bytes) {
  // Zero is handled here because realloc leaves that case to the C library. If realloc fails
  // below, it returns null and the old block is still the caller's.
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // With an owner set, the contents belong to it, so only the owner is released and the handle or
  // pointer is left alone.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        GlobalFree(medium->hGlobal);
        break;
      case TYMED_FILE:
        CoTaskMemFree(medium->lpszFileName);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      default:
        break;  // storages and GDI objects are not handed out by this platform
    }
  }
  // An emptied medium matches no case above, so a second call frees nothing.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = 0;
  medium->pstm = nullptr;
  medium->pUnkForRelease = nullptr;
}

// --- drag and drop ---------------------------------------------------------------------------

namespace {
std::mutex g_dropLock;
std::map<HWND, IDropTarget*>& DropTargets() {
  // The map is never destroyed, so it still exists for calls made while static objects are torn
  // down.
  static auto* targets = new std::map<HWND, IDropTarget*>;
  return *targets;
}
}  // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (window == 0) return DRAGDROP_E_INVALIDHWND;
  if (target == nullptr) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> hold(g_dropLock);
    // emplace leaves an existing entry unchanged, so a refused registration neither replaces the
    // target nor takes a reference.
    auto [it, added] = DropTargets().emplace(window, target);
    if (!added) return DRAGDROP_E_ALREADYREGISTERED;
  }
  target->AddRef();
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  if (window == 0) return DRAGDROP_E_INVALIDHWND;
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_dropLock);
    auto it = DropTargets().find(window);
    if (it == DropTargets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    DropTargets().erase(it);
  }
  target->Release();  // outside the lock: the last Release may revoke other windows
  return S_OK;
}

namespace qel {
ComPtr<IDropTarget> FindDropTarget(HWND window) {
  // The returned pointer is built before the lock is dropped, so a concurrent revoke cannot
  // release the table's reference first.
  std::lock_guard<std::mutex> hold(g_dropLock);
  auto it = DropTargets().find(window);
  return it == DropTargets().end() ? ComPtr<IDropTarget>() : ComPtr<IDropTarget>(it->second);
}

size_t RegisteredDropTargetCount() {
  std::lock_guard<std::mutex> hold(g_dropLock);
  return DropTargets().size();
}
}  // namespace qel
