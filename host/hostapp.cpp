/*
 * Answers the calls modules make on the host for object names, views, session data, menus,
 * toolbars and window rectangles. Each HostApplication entry point first passes its name, often
 * with its arguments as text, to Enter and returns at once if that fails. The methods then work on
 * the shared HostContext, so menus, toolbars and session streams stored by one call are there for
 * later ones. Opening, activating and closing go through the host actions, which send the same
 * events as a user's own action. ViewingSession records the commands it is notified of and gives
 * fixed answers to its other calls.
 */
#include "host/hostapp.h"

#include <algorithm>
#include <cstring>

#include "host/hostactions.h"
#include "host/hostcontext.h"
#include "host/view3d.h"
#include "platform/resource.h"

namespace vhost {
namespace {

// The largest single stream WriteSessionStream takes, 256 MiB. Sizes within it fit a ULONG, so the
// cast in GetSessionStreamSize loses nothing for streams stored that way.
constexpr ULONG kMaxSessionStream = 256u * 1024u * 1024u;
// Wrapped as an HRESULT when a module's resources hold no menu or bitmap with the requested id.
constexpr LONG kErrorResourceNameNotFound = 1814;
// The largest window side, as the largest picture a view renders.
constexpr int64_t kMaxViewSide = 8192;

// Copies text with its NUL into a buffer of size bytes; false (and the text cut at a UTF-8
// boundary) when it does not fit.
bool CopyName(const std::string& text, LPSTR out, ULONG size) {
  // Without this check, size - 1 below would wrap round to a huge count.
  if (size == 0) return false;
  // One byte is kept for the NUL. The loop then steps back while the first dropped byte is a UTF-8
  // continuation byte. For the bytes 61 C3 A9 and a size of 3, n starts at 2, finds A9 and drops
  // to 1, so the buffer holds just 61 and the NUL, not half a character.
  size_t n = std::min<size_t>(text.size(), size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return n == text.size();
}

}  // namespace

// --- objects and views -----------------------------------------------------------------------------

HRESULT HostApplication::GetObjectName(ULONG hObject, LPSTR szName_o, ULONG cbName) {
  if (HRESULT hr = Enter("IHostApplication::GetObjectName", std::to_string(hObject)); FAILED(hr)) return hr;
  if (!szName_o || cbName == 0) return E_POINTER;
  // Emptied before the lookup, so a caller that gets E_HANDLE still has a terminated string.
  szName_o[0] = 0;
  auto entry = context_->Find(hObject);
  if (!entry) return E_HANDLE;
  // When the buffer is too small, the caller gets the error and also the shortened name.
  return CopyName(entry->name, szName_o, cbName) ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

HRESULT HostApplication::ActivateView(ULONG hView) {
  if (HRESULT hr = Enter("IHostApplication::ActivateView", std::to_string(hView)); FAILED(hr)) return hr;
  // The view is active once the host has made it so; what a listening module answered to the
  // news is its own affair (a module asking for the activation must not see its own answer).
  HRESULT hr = ActivateObject(*context_, hView);
  return hr == E_HANDLE ? hr : S_OK;
}

HRESULT HostApplication::GetActiveView3D(ULONG* p_hView_io) {
  if (HRESULT hr = Enter("IHostApplication::GetActiveView3D"); FAILED(hr)) return hr;
  if (!p_hView_io) return E_POINTER;
  // S_FALSE is a success code and leaves the caller's handle as it was, so callers must compare
  // with S_OK before using the value.
  if (context_->active3DView == 0) return S_FALSE;
  *p_hView_io = context_->active3DView;
  return S_OK;
}

HRESULT HostApplication::OpenView3DFromSession(ULONG ulFlags, ULONG cbSession, const BYTE* p_Session_i,
                                               ULONG* p_hView_o) {
  if (HRESULT hr = Enter("IHostApplication::OpenView3DFromSession", std::to_string(cbSession)); FAILED(hr)) return hr;
  if (!p_hView_o) return E_POINTER;
  *p_hView_o = 0;
  if (!p_Session_i || cbSession == 0) return E_INVALIDARG;
  View3DState state;
  if (!ParseViewSession(p_Session_i, cbSession, &state)) return STG_E_DOCFILECORRUPT;
  // The restored view takes the name of its first model, or a fixed name when the session lists
  // none.
  const std::string name = state.models.empty() ? std::string("Restored view") : state.models.front();
  ULONG view = 0;
  HRESULT hr = OpenView3D(context_, state, name, &view);
  *p_hView_o = view;
  // A zero handle means no view was made, and hr says why. Otherwise the call succeeds even if a
  // listening module answered the events with a failure, as in ActivateView.
  return view == 0 ? hr : S_OK;
}

// Hands out one named object per call. The cursor is a position in a list rebuilt each time, so it
// keeps its meaning only while the set of named objects stays the same. With two named objects,
// cursor 0 gives the first and becomes 1, and cursor 1 gives the second and becomes 0. A caller
// therefore stops when the cursor returns to 0; calling again would start over.
HRESULT HostApplication::EnumNamedObjects(ULONG* p_ulCursor_io, ULONG* p_ulId_o, ULONG* p_cbName_io, LPSTR szName_o) {
  if (HRESULT hr = Enter("IHostApplication::EnumNamedObjects"); FAILED(hr)) return hr;
  if (!p_ulCursor_io || !p_ulId_o || !p_cbName_io) return E_POINTER;
  std::vector<ULONG> named;
  for (ULONG h : context_->Handles())
    if (!context_->Find(h)->name.empty()) named.push_back(h);
  const ULONG cursor = *p_ulCursor_io;
  // Reached when nothing is named, or when the cursor lies past the end, for instance because
  // objects were closed since the last call.
  if (cursor >= named.size()) {
    *p_ulCursor_io = 0;
    return S_FALSE;
  }
  const std::string& name = context_->Find(named[cursor])->name;
  // The size includes the NUL, so a name of three bytes reports 4.
  const ULONG needed = static_cast<ULONG>(name.size() + 1);
  const ULONG room = *p_cbName_io;
  *p_cbName_io = needed;
  // The needed size has been written back, but the id and cursor are untouched, so the caller can
  // repeat the call with a larger buffer and get the same object. A null buffer serves as a size
  // query and also ends here.
  if (!szName_o || room < needed) return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  std::memcpy(szName_o, name.c_str(), needed);
  *p_ulId_o = named[cursor];
  *p_ulCursor_io = cursor + 1 < named.size() ? cursor + 1 : 0;
  return S_OK;
}

HRESULT HostApplication::GetNamedObject(ULONG ulId, ULONG* p_hObject_o) {
  if (HRESULT hr = Enter("IHostApplication::GetNamedObject", std::to_string(ulId)); FAILED(hr)) return hr;
  if (!p_hObject_o) return E_POINTER;
  *p_hObject_o = 0;
  // An id is the object's handle, as EnumNamedObjects gives it out, so the lookup only confirms
  // that the object still exists. It does not require the object to have a name.
  if (!context_->Find(ulId)) return E_HANDLE;
  *p_hObject_o = ulId;
  return S_OK;
}

// --- session data -------------------------------------------------------------------------------------

HRESULT HostApplication::GetSessionData(BYTE* p_Data_o, ULONG* p_cbSize_io) {
  if (HRESULT hr = Enter("IHostApplication::GetSessionData"); FAILED(hr)) return hr;
  if (!p_cbSize_io) return E_POINTER;
  View3D* view = FindView3D(*context_, context_->active3DView);
  if (!view) {
    *p_cbSize_io = 0;
    return E_FAIL;
  }
  // The state is serialized anew on each call, so the size learned from a call with a null buffer
  // can differ from the size at the next call if the view has changed in between.
  const std::vector<BYTE> data = SerializeViewSession(view->State());
  const ULONG size = static_cast<ULONG>(data.size());
  if (!p_Data_o) {
    *p_cbSize_io = size;
    return S_OK;
  }
  // A short buffer receives no bytes, only the size it would need.
  if (*p_cbSize_io < size) {
    *p_cbSize_io = size;
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(p_Data_o, data.data(), size);
  *p_cbSize_io = size;
  return S_OK;
}

HRESULT HostApplication::GetSessionStreamSize(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG* p_cbSize_o) {
  if (HRESULT hr = Enter("IHostApplication::GetSessionStreamSize", GuidText(clsid)); FAILED(hr)) return hr;
  if (!p_cbSize_o) return E_POINTER;
  // An absent stream has size 0 and is no error. WriteSessionStream erases a stream when given no
  // bytes, so absent and empty are the same to callers.
  auto it = context_->sessionStreams.find(SessionKey{clsid, ulKey1, ulKey2});
  *p_cbSize_o = it == context_->sessionStreams.end() ? 0 : static_cast<ULONG>(it->second.size());
  return S_OK;
}

HRESULT HostApplication::ReadSessionStream(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize, BYTE* p_Data_o) {
  if (HRESULT hr = Enter("IHostApplication::ReadSessionStream", GuidText(clsid) + " " + std::to_string(cbSize));
      FAILED(hr))
    return hr;
  if (cbSize > 0 && !p_Data_o) return E_POINTER;
  auto it = context_->sessionStreams.find(SessionKey{clsid, ulKey1, ulKey2});
  const size_t stored = it == context_->sessionStreams.end() ? 0 : it->second.size();
  // Reads start at the first byte and may stop short of the end, but may not go past it. With 10
  // bytes stored, asking for 4 copies the first 4, while asking for 12 fails and copies nothing.
  if (stored < cbSize) return STG_E_READFAULT;
  // A count of zero succeeds even with no stream, and then the iterator may be the end one; this
  // test keeps it from being dereferenced.
  if (cbSize > 0) std::memcpy(p_Data_o, it->second.data(), cbSize);
  return S_OK;
}

HRESULT HostApplication::WriteSessionStream(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize,
                                            const BYTE* p_Data_i) {
  if (HRESULT hr = Enter("IHostApplication::WriteSessionStream", GuidText(clsid) + " " + std::to_string(cbSize));
      FAILED(hr))
    return hr;
  if (cbSize > 0 && !p_Data_i) return E_POINTER;
  // Refused before the map is touched, so the stream stored earlier under this key survives.
  if (cbSize > kMaxSessionStream) return STG_E_MEDIUMFULL;
  const SessionKey key{clsid, ulKey1, ulKey2};
  // Writing zero bytes deletes the stream. Any other write replaces the whole content; nothing is
  // appended.
  if (cbSize == 0)
    context_->sessionStreams.erase(key);
  else
    context_->sessionStreams[key].assign(p_Data_i, p_Data_i + cbSize);
  return S_OK;
}

// --- menus ----------------------------------------------------------------------------------------------

HRESULT HostApplication::FindModuleMenu(ULONG hModule, UINT idMenu, const MenuResource** menu) {
  *menu = nullptr;
  // Menus live in the module's own resources, so the module is asked for its resource handle and
  // the id is looked up there. On every failure the caller's menu pointer stays null.
  qel::ComPtr<IXRUIExchange> exchange;
  if (HRESULT hr = context_->GetInterface(hModule, &exchange); FAILED(hr)) return hr;
  UI4 resources = 0;
  if (HRESULT hr = exchange->GetInProcResourceHandle(&resources); FAILED(hr)) return hr;
  *menu = FindMenuResource(resources, idMenu);
  return *menu ? S_OK : HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
}

// Shared by both kinds of bar: the map is ownerMenus or classMenus and the key an owner or class
// handle. The bar must already exist, since a missing one is refused, not created. The module
// handle goes in with the menu because Unmerge later names what to take out by module and menu id.
HRESULT HostApplication::Merge(std::map<ULONG, MenuBar>& bars, ULONG key, ULONG hModule, UINT idMenu) {
  auto bar = bars.find(key);
  if (bar == bars.end()) return E_HANDLE;
  const MenuResource* menu = nullptr;
  if (HRESULT hr = FindModuleMenu(hModule, idMenu, &menu); FAILED(hr)) return hr;
  return MergeMenu(bar->second, *menu, hModule) ? S_OK : E_INVALIDARG;
}

// Works from the bar alone and does not ask the module for its resources, so removal does not
// depend on the module still answering.
HRESULT HostApplication::Unmerge(std::map<ULONG, MenuBar>& bars, ULONG key, ULONG hModule, UINT idMenu) {
  auto bar = bars.find(key);
  if (bar == bars.end()) return E_HANDLE;
  return UnmergeMenu(bar->second, hModule, idMenu) ? S_OK : E_INVALIDARG;
}

HRESULT HostApplication::PrepareMenuOwner(ULONG hOwner, ULONG ulOwnerData) {
  if (HRESULT hr = Enter("IHostApplication::PrepareMenuOwner", std::to_string(hOwner)); FAILED(hr)) return hr;
  if (hOwner == 0) return E_HANDLE;
  // An owner that already has a bar keeps it, so preparing it twice does not drop the menus merged
  // in between. AddMenu for an owner fails with E_HANDLE until this has been done.
  context_->ownerMenus.try_emplace(hOwner, EmptyMenuBar());
  return S_OK;
}

HRESULT HostApplication::AddMenu(ULONG hOwner, ULONG hModule, UINT idMenu, ULONG) {
  if (HRESULT hr = Enter("IHostApplication::AddMenu",
                         std::to_string(hOwner) + " " + std::to_string(hModule) + " " + std::to_string(idMenu));
      FAILED(hr))
    return hr;
  return Merge(context_->ownerMenus, hOwner, hModule, idMenu);
}

HRESULT HostApplication::RemoveMenu(ULONG hOwner, ULONG hModule, UINT idMenu) {
  if (HRESULT hr = Enter("IHostApplication::RemoveMenu",
                         std::to_string(hOwner) + " " + std::to_string(hModule) + " " + std::to_string(idMenu));
      FAILED(hr))
    return hr;
  return Unmerge(context_->ownerMenus, hOwner, hModule, idMenu);
}

HRESULT HostApplication::RefreshMenuOwner(ULONG hOwner, ULONG) {
  if (HRESULT hr = Enter("IHostApplication::RefreshMenuOwner", std::to_string(hOwner)); FAILED(hr)) return hr;
  // Changes nothing; the result only tells whether the owner has a bar.
  return context_->ownerMenus.count(hOwner) ? S_OK : E_HANDLE;
}

// The same merge as HostApplication::AddMenu, but on the bars kept per class.
HRESULT HostApplication::MenusFace::AddMenu(ULONG hClass, ULONG hModule, UINT idMenu) {
  if (HRESULT hr = app_->Enter("IHostMenus::AddMenu",
                               std::to_string(hClass) + " " + std::to_string(hModule) + " " + std::to_string(idMenu));
      FAILED(hr))
    return hr;
  return app_->Merge(app_->context_->classMenus, hClass, hModule, idMenu);
}

HRESULT HostApplication::MenusFace::RemoveMenu(ULONG hClass, ULONG hModule, UINT idMenu) {
  if (HRESULT hr = app_->Enter("IHostMenus::RemoveMenu",
                               std::to_string(hClass) + " " + std::to_string(hModule) + " " + std::to_string(idMenu));
      FAILED(hr))
    return hr;
  return app_->Unmerge(app_->context_->classMenus, hClass, hModule, idMenu);
}

// --- toolbars ---------------------------------------------------------------------------------------------

HRESULT HostApplication::AddToolbarBitmap(ULONG hModule, UINT idBitmap, ULONG ulFlags, LPCSTR szName) {
  // Enter runs before the name is checked, so a null name is passed on as empty text here and
  // refused just after.
  if (HRESULT hr = Enter("IHostToolbars::AddToolbarBitmap",
                         std::to_string(hModule) + " " + std::to_string(idBitmap) + " " + (szName ? szName : ""));
      FAILED(hr))
    return hr;
  if (!szName) return E_POINTER;
  qel::ComPtr<IXRUIExchange> exchange;
  if (HRESULT hr = context_->GetInterface(hModule, &exchange); FAILED(hr)) return hr;
  UI4 resources = 0;
  if (HRESULT hr = exchange->GetInProcResourceHandle(&resources); FAILED(hr)) return hr;
  const BitmapResource* bitmap = FindBitmapResource(resources, idBitmap);
  // The toolbar resource shares the bitmap's id and is optional: without it the record keeps its
  // default button size and items. The bitmap itself is required.
  const ToolbarResource* toolbar = FindToolbarResource(resources, idBitmap);
  if (!bitmap) return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
  // A module's bitmap is registered once. A repeat returns S_FALSE and leaves the first record,
  // including its name, as it was.
  for (const ToolbarRecord& t : context_->toolbars)
    if (t.module == hModule && t.bitmapId == idBitmap) return S_FALSE;
  ToolbarRecord record;
  record.module = hModule;
  record.bitmapId = idBitmap;
  record.name = szName;
  record.bitmapWidth = bitmap->width;
  record.bitmapHeight = bitmap->height;
  record.bitCount = bitmap->bitCount;
  // The pixels are copied into the record, so it does not point into the module's resource data.
  if (bitmap->bits) record.bits.assign(bitmap->bits, bitmap->bits + bitmap->bitsSize);
  if (toolbar) {
    record.buttonWidth = toolbar->buttonWidth;
    record.buttonHeight = toolbar->buttonHeight;
    if (toolbar->items) record.items.assign(toolbar->items, toolbar->items + toolbar->itemCount);
  }
  context_->toolbars.push_back(std::move(record));
  return S_OK;
}

// --- views ------------------------------------------------------------------------------------------------

HRESULT HostApplication::CloseView(ULONG hView) {
  if (HRESULT hr = Enter("IHostViewControl::CloseView", std::to_string(hView)); FAILED(hr)) return hr;
  // CloseObject takes document handles as well as view handles. A failure may be a listening
  // module's answer to the closed event, and the object is gone even so.
  return CloseObject(*context_, hView);
}

HRESULT HostApplication::GetViewRect(ULONG hView, LONG* x, LONG* y, LONG* w, LONG* h) {
  if (HRESULT hr = Enter("IHostViewWindow::GetViewRect", std::to_string(hView)); FAILED(hr)) return hr;
  if (!x || !y || !w || !h) return E_POINTER;
  View3D* view = FindView3D(*context_, hView);
  if (!view) return E_HANDLE;
  const View3DState& s = view->State();
  *x = s.x;
  *y = s.y;
  *w = s.width;
  *h = s.height;
  return S_OK;
}

HRESULT HostApplication::SetViewRect(ULONG hView, LONG lX, LONG lY, LONG lWidth, LONG lHeight) {
  if (HRESULT hr = Enter("IHostViewWindow::SetViewRect",
                         std::to_string(hView) + " " + std::to_string(lWidth) + "x" + std::to_string(lHeight));
      FAILED(hr))
    return hr;
  View3D* view = FindView3D(*context_, hView);
  if (!view) return E_HANDLE;
  // A size worked out from a page's corners can come out negative when the page's y axis points
  // the other way; the window takes its magnitude. Zero, or beyond what a grab can render, is
  // refused and the view keeps its size.
  const int64_t width = lWidth < 0 ? -int64_t{lWidth} : lWidth;
  // Widened to 64 bits before the sign is turned, because the lowest LONG has no positive
  // counterpart in 32 bits. A size of -800 by 600 becomes 800 by 600.
  const int64_t height = lHeight < 0 ? -int64_t{lHeight} : lHeight;
  // Both sides are checked before anything is stored. The upper limit also makes the casts back to
  // LONG below exact.
  if (width == 0 || height == 0 || width > kMaxViewSide || height > kMaxViewSide) return E_INVALIDARG;
  // A reference to the view's own state, so the assignments below take effect at once and
  // GetViewRect reports them. The position is stored as given, without a range check.
  View3DState& s = view->State();
  s.x = lX;
  s.y = lY;
  s.width = static_cast<LONG>(width);
  s.height = static_cast<LONG>(height);
  return S_OK;
}

// --- ViewingSession ---------------------------------------------------------------------------------------

HRESULT ViewingSession::Notify(UI2 Command, UI4 MessageLength, UI1*) {
  if (HRESULT hr = Enter("ViewingSession::Notify", std::to_string(Command) + " len " + std::to_string(MessageLength));
      FAILED(hr))
    return hr;
  // Commands are kept in order of arrival. The message body is not read; only its length goes into
  // the text given to Enter.
  messages_.push_back(Command);
  return S_OK;
}

HRESULT ViewingSession::BindObjectBroker(IXRObjectBroker*) { return S_OK; }
// This and the next query answer 1, which is S_FALSE: a success code, so FAILED is false for it,
// but it is not equal to S_OK.
HRESULT ViewingSession::SiteQueryA(ULONG) { return 1; }
HRESULT ViewingSession::SiteQueryB(ULONG, ULONG) { return 1; }
HRESULT ViewingSession::GetSiteCode(UI2* p_uiCode_o) {
  if (!p_uiCode_o) return E_POINTER;
  *p_uiCode_o = 2;
  return S_OK;
}

}  // namespace vhost
