// The paste of an annotation into the active 2D document: the check of the active layer, the
// placement, the inset's keys, the reconcile hand-over and the return to the default tool.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "module/commands.h"
#include "module/insets/insetcalls.h"
#include "module/insets/insetkeys.h"
#include "module/modulemanager.h"
#include "platform/comptr.h"
#include "platform/guid.h"
#include "platform/kernel.h"
#include "platform/msgbox.h"
#include "resources/resourceids.h"
#include "support/messagebox.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

// Turns an annotation into an inset on the active layer and tags it with the keys that later
// commands read. PasteSelectedAnnotation takes the palette's entry to PasteAnnotation, which first
// has EnsureMarkupLayer find or add a usable layer. The image, model name and outline sizes are
// read before anything is placed, so a failure up to there leaves the sheet alone. Once the inset
// exists, the remaining values are collected in one InsetKeyValues and written together, and a
// failure on the way removes the inset again. The new inset is then made known to the reconcile
// document, if one is connected.
constexpr ULONG kModelNameRoom = 1024;

// Discards the old content and fills with zeros. The 64-bit parameter takes both INT and ULONG
// sizes unchanged, so an INT of -1 is still negative here and refused instead of turning into
// 4294967295.
HRESULT Resize(std::vector<BYTE>& buffer, int64_t size) {
  if (size < 0 || size > 0xFFFFFFFFll) return E_FAIL;
  try {
    buffer.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Asks for the size with a null buffer, then for the bytes. Fewer bytes than announced are
// accepted and the vector shrinks to them (500 announced and 480 delivered gives 480), while more
// is E_FAIL. A size of 0 succeeds with an empty vector.
HRESULT ReadCGMOutline(IAnnObj* annotation, std::vector<BYTE>& cgm) {
  qel::ComPtr<IAnnObjOutline> outline;
  HRESULT hr = Face(annotation, outline);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  hr = outline->GetOutlineCGMData(&size, nullptr);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Resize(cgm, size))) return hr;
  if (size == 0) return S_OK;
  ULONG got = size;
  hr = outline->GetOutlineCGMData(&got, cgm.data());
  if (FAILED(hr)) return hr;
  if (got > size) return E_FAIL;
  cgm.resize(got);
  return hr;
}

// The four old-form blobs and the two outline preferences. A size of 0 is a key of 0 bytes and
// its getter is not called: the annotation refuses a zero-sized buffer.
HRESULT ReadOldOutline(IAnnObj* annotation, const INT sizes[4], InsetKeyValues& v) {
  HRESULT hr = S_OK;
  if (sizes[0] > 0 || sizes[1] > 0 || sizes[2] > 0) {
    // One call delivers all three blobs, so an empty one among them still needs a buffer: sizes
    // 40, 0 and 8 get room for 40, 1 and 8 bytes. The final lengths come from the counts the call
    // leaves in room.
    INT room[3] = {sizes[0] > 0 ? sizes[0] : 1, sizes[1] > 0 ? sizes[1] : 1, sizes[2] > 0 ? sizes[2] : 1};
    if (FAILED(hr = Resize(v.outlineVecs, room[0])) || FAILED(hr = Resize(v.outlineMargs, room[1])) ||
        FAILED(hr = Resize(v.outlineAttr, room[2])))
      return hr;
    hr = annotation->GetOutlineData(v.outlineVecs.data(), &room[0], v.outlineMargs.data(), &room[1],
                                    v.outlineAttr.data(), &room[2]);
    if (FAILED(hr)) return hr;
    // Signs are checked before the casts to size_t below, where a negative count would become a
    // huge one.
    for (INT n : room)
      if (n < 0) return E_FAIL;
    if (static_cast<size_t>(room[0]) > v.outlineVecs.size() || static_cast<size_t>(room[1]) > v.outlineMargs.size() ||
        static_cast<size_t>(room[2]) > v.outlineAttr.size())
      return E_FAIL;
    v.outlineVecs.resize(static_cast<size_t>(room[0]));
    v.outlineMargs.resize(static_cast<size_t>(room[1]));
    v.outlineAttr.resize(static_cast<size_t>(room[2]));
  } else {
    v.outlineVecs.clear();
    v.outlineMargs.clear();
    v.outlineAttr.clear();
  }
  v.outlineAnnos.clear();
  if (sizes[3] > 0) {
    if (FAILED(hr = Resize(v.outlineAnnos, sizes[3]))) return hr;
    INT got = sizes[3];
    hr = annotation->GetOutlineAnnoData(v.outlineAnnos.data(), &got);
    if (FAILED(hr)) return hr;
    if (got < 0 || static_cast<size_t>(got) > v.outlineAnnos.size()) return E_FAIL;
    v.outlineAnnos.resize(static_cast<size_t>(got));
  }
  BOOL preserve = FALSE;
  INT thickness = 0;
  // Unlike in PasteOutlineBlobs, which draws with the settings in use when this call fails, a
  // failure here ends the read, because both values become keys.
  hr = annotation->GetOutlinePrefs(&preserve, &thickness);
  if (FAILED(hr)) return hr;
  v.outlineColors = static_cast<UI4>(preserve);
  v.outlineThickness = static_cast<UI4>(thickness);
  return hr;
}

// A new identifier for the inset: the host's generator, else (web mode, a failing generator, or
// one that hands out nothing) a random one of the platform's.
HRESULT NewAnnotationId(IGuidGenerator* generator, GUID* id) {
  *id = GUID_NULL;
  if (generator != nullptr && SUCCEEDED(generator->CreateGuid(id)) && *id != GUID_NULL) return S_OK;
  *id = GUID_NULL;
  HRESULT hr = CoCreateGuid(id);
  if (FAILED(hr) || *id == GUID_NULL) {
    *id = GUID_NULL;
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

// Takes away an inset the paste could not finish, so no half-tagged inset is left behind.
void RemoveInset(IGRepAttribute* attribute, ULONG entity) {
  // A placement that failed early may have left no attribute object or entity, and then there is
  // nothing to take away.
  if (attribute == nullptr || entity == 0) return;
  qel::ComPtr<IGRepEntity> grepEntity;
  if (SUCCEEDED(qel::QueryFace(attribute, &grepEntity)) && grepEntity) grepEntity->DeleteEntity(entity);
}

}  // namespace

// Success alone does not mean a layer is ready: a declined question returns a success code with
// *pbReady FALSE, so callers must test the flag as well.
HRESULT LorimarkModuleManager::EnsureMarkupLayer(BOOL* pbReady) {
  if (pbReady == nullptr) return E_POINTER;
  *pbReady = FALSE;
  if (!layerManager_) return E_FAIL;
  // Starting values describe an unusable layer, so a document without an active layer falls
  // through to the adding of one.
  BOOL base = TRUE, visible = FALSE, writable = FALSE;
  qel::ComPtr<IUnknown> active;
  HRESULT hr = layerManager_->GetActiveLayer(&active);
  if (FAILED(hr)) return hr;
  if (active) {
    hr = layerManager_->GetLayerIsBase(active.Get(), &base);
    if (SUCCEEDED(hr)) hr = layerManager_->GetLayerVisible(active.Get(), &visible);
    if (SUCCEEDED(hr)) hr = layerManager_->GetLayerWritable(active.Get(), &writable);
  }
  if (!base && visible && writable) {
    *pbReady = TRUE;
    return hr;
  }
  if (FAILED(hr)) return hr;

  LONG count = 0;
  HRESULT counted = layerManager_->GetLayerCount(&count);
  if (FAILED(counted)) return counted;
  if (count <= 0) return counted;
  // With a single layer the new one is added without asking. With two or more the user decides,
  // and any answer but Yes leaves the document as it is.
  if (count > 1 && QAfxMessageBox(IDS_ADD_LAYER_QUESTION, MB_YESNO, static_cast<UINT>(-1)) != IDYES) return counted;

  qel::ComPtr<IUnknown> layer;
  // The new layer takes the number after the last: with 3 layers it is 4.
  hr = layerManager_->AddLayer(&layer, nullptr, 0, count + 1);
  if (FAILED(hr)) return hr;
  if (!layer) return E_FAIL;
  hr = layerManager_->ActivateLayer(layer.Get());
  if (SUCCEEDED(hr)) *pbReady = TRUE;
  return hr;
}

// With *pInsetEntity the caller can tell the outcomes apart. S_OK with 0 means the user declined a
// new layer, a failure with 0 means no inset was handed out, and a failure with a nonzero entity
// means the inset is complete but the command flags could not be refreshed.
HRESULT LorimarkModuleManager::PasteAnnotation(IAnnObj* annotation, BOOL bAtRect, BOOL bOutline, double* pX, double* pY,
                                               double dX1, double dY1, ULONG* pInsetEntity, ULONG* pAttrSet) {
  status_.Reset(CStatusHelper::eDisplay);
  if (annotation == nullptr || pX == nullptr || pY == nullptr) return E_POINTER;
  if (pInsetEntity) *pInsetEntity = 0;
  if (pAttrSet) *pAttrSet = 0;
  if (!documentWindow_ || !layerManager_ || !layerPipe_) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    BOOL ready = FALSE;
    HRESULT hr = EnsureMarkupLayer(&ready);
    if (!ready) return hr;

    InsetKeyValues keys;
    ULONG imageSize = 0;
    hr = annotation->GetBitmapLen(&imageSize);
    if (FAILED(hr)) return hr;
    // The image is read even when the outline will be shown, because it is stored as restore data,
    // from which ToggleInsetOutline later brings the image back.
    if (FAILED(hr = Resize(keys.restoreData, imageSize))) return hr;
    ULONG got = imageSize;
    hr = annotation->GetBitmap(keys.restoreData.data(), &got, &keys.imageWidth, &keys.imageHeight);
    if (FAILED(hr)) return hr;
    if (got > imageSize) return E_FAIL;
    keys.restoreData.resize(got);

    INT models = 0;
    if (FAILED(annotation->GetModelCount(&models)) || models < 1) return E_FAIL;
    keys.modelCount = static_cast<UI4>(models);

    // The name takes the narrow code page's round trip, as every reader of the key expects.
    std::u16string wide(kModelNameRoom, u'\0');
    ULONG length = kModelNameRoom;
    // An unreadable name, or one of 1024 characters or more, becomes an empty name and does not
    // stop the paste.
    if (FAILED(annotation->GetBaseModelName(&length, wide.data())) || length >= kModelNameRoom) {
      wide.assign(kModelNameRoom, u'\0');
      length = 0;
    }
    // Cuts at the first zero, so the unused rest of the 1024 characters does not get into the key.
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    CQELString baseModelName(qel::Utf16ToUtf8(wide).c_str());
    keys.baseModelName = qel::Utf8ToUtf16(baseModelName.str());

    BOOL outline = FALSE;
    INT sizes[4] = {};
    hr = annotation->GetOutlineDataInit(&outline, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
    if (FAILED(hr)) return hr;
    INT version = 1;  // the annotation's own default when it cannot say
    annotation->GetSWVersion(&version);

    // --- placement ---
    ULONG entity = 0, attrSet = 0;
    qel::ComPtr<IGRepAttribute> attribute;
    // An outline is drawn only when the annotation has one and the caller asks for it. The version
    // then picks the form: 1 or more imports the CGM, below 1 draws the four blobs, and every
    // other case places the image.
    if (outline && bOutline && version >= 1) {
      std::vector<BYTE> cgm;
      hr = ReadCGMOutline(annotation, cgm);
      if (FAILED(hr)) return hr;
      hr = ImportOutlineCGM(cgm.data(), static_cast<ULONG>(cgm.size()), pX, pY, dX1, dY1, bAtRect, &entity, &attrSet,
                            &attribute);
    } else if (outline && bOutline) {
      hr = PasteOutlineBlobs(annotation, sizes, bAtRect, pX, pY, dX1, dY1, &entity, &attrSet, &attribute);
    } else {
      hr = PasteImageInset(keys.restoreData.data(), static_cast<ULONG>(keys.restoreData.size()), keys.imageWidth,
                           keys.imageHeight, bAtRect, pX, pY, dX1, dY1, &entity, &attrSet, &attribute);
    }
    if (FAILED(hr)) {
      RemoveInset(attribute.Get(), entity);
      return hr;
    }
    if (!attribute) return E_FAIL;

    // --- the keys: every value is read before the first is written ---
    auto abandon = [&](HRESULT failure) {
      RemoveInset(attribute.Get(), entity);
      return failure;
    };
    // From here to the writing of the keys the inset is already on the sheet, so each failure has
    // to leave through abandon.
    ULONG sessionSize = 0;
    hr = annotation->GetSessionDataLen(&sessionSize);
    if (FAILED(hr)) return abandon(hr);
    if (FAILED(hr = Resize(keys.sessionData, sessionSize))) return abandon(hr);
    if (sessionSize > 0) {
      ULONG sessionGot = sessionSize;
      hr = annotation->GetSessionData(keys.sessionData.data(), &sessionGot);
      if (FAILED(hr)) return abandon(hr);
      if (sessionGot > sessionSize) return abandon(E_FAIL);
      keys.sessionData.resize(sessionGot);
    }
    hr = NewAnnotationId(guidGenerator_.Get(), &keys.annotationId);
    if (FAILED(hr)) return abandon(hr);
    // These two are independent: an image placed from an annotation that has an outline gets
    // present 1 and display 0.
    keys.outlinePresent = static_cast<UI4>(outline);
    keys.outlineDisplay = static_cast<UI4>(bOutline);
    BYTE red = 0, green = 0, blue = 0;
    hr = annotation->GetBGColor(&red, &green, &blue);
    if (FAILED(hr)) return abandon(hr);
    // Red goes into the lowest byte: red 255, green 128 and blue 0 give 0x000080FF.
    keys.backgroundColor = RGB(red, green, blue);
    // Tests whether an outline exists, not whether it is shown, so an inset placed as an image
    // also carries the data for a later switch to its outline.
    if (outline) {
      if (version >= 1) {
        keys.outlineForm = InsetOutlineForm::Cgm;
        hr = ReadCGMOutline(annotation, keys.outlineCGM);
      } else {
        keys.outlineForm = InsetOutlineForm::Old;
        hr = ReadOldOutline(annotation, sizes, keys);
      }
      if (FAILED(hr)) return abandon(hr);
    }
    hr = WriteInsetKeys(attribute.Get(), entity, BuildInsetKeyList(keys));
    if (FAILED(hr)) return abandon(hr);
    if (pInsetEntity) *pInsetEntity = entity;
    if (pAttrSet) *pAttrSet = attrSet;

    // A complete inset stays even when the flags cannot be brought up to date.
    HRESULT flags = FindOutlinableInsets(&canOutline_);
    if (SUCCEEDED(flags)) flags = FindRestorableInsets(&canRestore_);

    if (Shared().reconcileDocument != nullptr && reconcileConnected_) {
      qel::ComPtr<IKGTAnnObj> metadata;
      hr = QELCoCreateInstance(CLSID_KGTAnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IKGTAnnObj,
                               metadata.ReleaseAndGetVoidAddress());
      if (SUCCEEDED(hr) && !metadata) hr = CO_E_NOT_SUPPORTED;
      if (SUCCEEDED(hr)) hr = metadata->InitFromAnnObj(annotation);
      // The id is the one just written to the inset's keys, which ties the reconcile entry to this
      // inset.
      if (SUCCEEDED(hr)) hr = Shared().reconcileDocument->AddAnnotation(keys.annotationId, metadata.Get());
      if (FAILED(hr)) {
        // An inset the document's reconcile target does not know could never be reconciled.
        RemoveInset(attribute.Get(), entity);
        if (pInsetEntity) *pInsetEntity = 0;
        if (pAttrSet) *pAttrSet = 0;
        // The flags were worked out while the inset was still there, so they are determined again.
        // Their results are ignored in favour of the failure that caused the removal.
        FindOutlinableInsets(&canOutline_);
        FindRestorableInsets(&canRestore_);
        return hr;
      }
    }
    // Its result is ignored, since the inset is complete by now.
    SelectDefaultViewTool();
    return flags;
  });
}

// Without a palette the command does nothing and succeeds.
HRESULT LorimarkModuleManager::PasteSelectedAnnotation() {
  if (!palette_) return S_OK;
  qel::ComPtr<IPaletteObj> entry;
  HRESULT hr = palette_->GetSelected(&entry);
  // The command's enabling is no promise that an entry is still selected.
  if (SUCCEEDED(hr) && !entry) hr = E_FAIL;
  if (FAILED(hr)) {
    status_.SetStatus(hr, ModuleString(IDS_FAILED_FIND_SELECTED).c_str());
    return hr;
  }
  qel::ComPtr<IAnnObj> annotation;
  hr = Face(entry.Get(), annotation);
  if (FAILED(hr)) return hr;
  ULONG inset = 0, attrSet = 0;
  // Places the image form at a point, so the rectangle's far corner is passed as 0. The members go
  // in by address, so a position the placement writes back stays for the next paste.
  hr = PasteAnnotation(annotation.Get(), FALSE, FALSE, &pasteX_, &pasteY_, 0.0, 0.0, &inset, &attrSet);
  if (FAILED(hr)) {
    // PasteAnnotation resets the status at its start, so the failure can be recorded only after it
    // returns.
    status_.SetStatus(hr, "");
    status_.AddStatus(ModuleString(IDS_FAILED_PASTE_FROM_ANNOTATION).c_str());
    return hr;
  }
  return S_OK;
}

}  // namespace lorimark
