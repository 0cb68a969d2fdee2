// Inset placement: the picture goes to a temporary file that the host's image import tool
// imports into the active layer, at the paste cascade's next position or at a sheet rectangle.
#include "module/insets/placement.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "module/capture.h"
#include "module/modulemanager.h"
#include "platform/comptr.h"

namespace lorimark {

// Puts a picture or an outline into the document by writing its bytes to a temporary file and
// having the host's import tool load that file into a window rectangle. PasteImageInset and
// ImportOutlineCGM both get the tool first, then settle the rectangle, write, import, and read the
// new entity's handles back from the same tool. Sheet rectangles go through SheetRectToView, while
// the cascade works directly in window coordinates and keeps its wrap offsets in the module
// manager between calls. The step below serves both the move to the next picture and each wrap.
constexpr double kCascadeStep = 20.0;

HRESULT WriteTemporaryBytes(const std::string& path, const BYTE* bytes, ULONG size) {
  // A null pointer is accepted only with size 0, which skips the loop and succeeds once the file
  // opens and closes.
  if (bytes == nullptr && size > 0) return E_POINTER;
  int fd = OpenTemporaryForWriting(path);
  if (fd < 0) return E_FAIL;
  size_t done = 0;
  // write may take fewer bytes than asked. Of 10000 bytes a first call may take 4096, and the next
  // then starts at offset 4096 with 5904 left.
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    // An interrupted call is simply repeated. Any other error, or a zero return, leaves done short
    // of size, so the descriptor is still closed before E_FAIL is returned.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A close that fails may have lost the last bytes: the file is no good to import.
  const bool closed = ::close(fd) == 0;
  return done == size && closed ? S_OK : E_FAIL;
}

HRESULT WindowCoordinate(double value, LONG* out) {
  *out = 0;
  // This test has to come before the clamps: NaN compares false with both limits and would reach
  // the cast, where the conversion is undefined.
  if (!std::isfinite(value)) return E_INVALIDARG;
  constexpr double kLow = static_cast<double>(std::numeric_limits<LONG>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<LONG>::max());
  if (value < kLow) value = kLow;
  // With both clamps done the cast cannot overflow: 3e9 gives 2147483647, and -2.7 gives -2.
  if (value > kHigh) value = kHigh;
  *out = static_cast<LONG>(std::trunc(value));
  return S_OK;
}

HRESULT InsetImportTool(IMarkupEditor* editor, qel::ComPtr<IMarkupTool>& markupTool,
                        qel::ComPtr<IImageImportTool>& importTool) {
  if (editor == nullptr) return E_FAIL;
  qel::ComPtr<IUnknown> tool;
  HRESULT hr = editor->CreateTool(CLSID_ImageImportTool, &tool);
  if (FAILED(hr)) return hr;
  // A success that hands out no object counts as a failure here and below, so callers may use both
  // pointers unchecked after a success.
  if (!tool) return E_FAIL;
  hr = qel::QueryFace(tool.Get(), &markupTool);
  if (FAILED(hr)) return hr;
  if (!markupTool) return CO_E_NOT_SUPPORTED;
  hr = qel::QueryFace(markupTool.Get(), &importTool);
  if (FAILED(hr)) return hr;
  if (!importTool) return CO_E_NOT_SUPPORTED;
  return hr;
}

// The new inset's handles (declared in placement.h); the entity handle and attribute face are handed out as soon as
// they are known, so a caller can take away an inset whose set could not be found.
HRESULT CreatedInsetHandles(IImageImportTool* tool, ULONG* pInsetEntity, ULONG* pAttrSet,
                            IGRepAttribute** ppAttribute) {
  ULONG entity = 0;
  qel::ComPtr<IUnknown> object;
  HRESULT hr = tool->GetCreatedEntity(&entity, &object);
  if (FAILED(hr)) return hr;
  if (!object) return E_FAIL;
  qel::ComPtr<IGRepEntity> grepEntity;
  hr = qel::QueryFace(object.Get(), &grepEntity);
  if (FAILED(hr)) return hr;
  if (!grepEntity) return CO_E_NOT_SUPPORTED;
  if (pInsetEntity) *pInsetEntity = entity;
  qel::ComPtr<IGRepAttribute> attribute;
  hr = qel::QueryFace(grepEntity.Get(), &attribute);
  if (FAILED(hr)) return hr;
  if (!attribute) return CO_E_NOT_SUPPORTED;
  ULONG set = 0;
  hr = attribute->GetAttributeSet(entity, GREP_METADATA_ATTR, &set);
  // When the lookup fails, pAttrSet keeps the caller's value but the attribute face is still
  // handed out, so a caller has to release that face on failure too.
  if (SUCCEEDED(hr) && pAttrSet) *pAttrSet = set;
  // Detach passes the reference to the caller. With a null ppAttribute the smart pointer releases
  // it instead.
  if (ppAttribute) *ppAttribute = attribute.Detach();
  return hr;
}

// Converts two opposite sheet corners to window coordinates of the active layer. The outputs are
// zeroed first and filled only when both corners convert; UpdateSourceAnnotation ignores the
// result and relies on those zeros.
HRESULT LorimarkModuleManager::SheetRectToView(double x0, double y0, double x1, double y1, LONG* left, LONG* top,
                                               LONG* right, LONG* bottom) {
  if (!left || !top || !right || !bottom) return E_POINTER;
  *left = *top = *right = *bottom = 0;
  if (!layerManager_ || !layerPipe_) return E_FAIL;
  qel::ComPtr<IUnknown> layer;
  HRESULT hr = layerManager_->GetActiveLayer(&layer);
  if (FAILED(hr)) return hr;
  if (!layer) return E_FAIL;
  ULONG context = 0;
  hr = layerPipe_->GetLayerTransform(layer.Get(), &context);
  if (FAILED(hr)) return hr;
  hr = layerPipe_->BeginTransform(context);
  if (FAILED(hr)) return hr;
  LONG l = 0, t = 0, r = 0, b = 0;
  // A point that does not transform leaves no rectangle to import into.
  hr = layerPipe_->TransformPoint(context, x0, y1, &l, &t);
  // The corners are paired as (x0, y1) and (x1, y0), so y1 supplies the top and y0 the bottom
  // before the swap below.
  if (SUCCEEDED(hr)) hr = layerPipe_->TransformPoint(context, x1, y0, &r, &b);
  // Runs whether or not the points converted, so a begun transform is ended before the error is
  // returned.
  layerPipe_->EndTransform(context);
  if (FAILED(hr)) return hr;
  // Keeps top at or above bottom whichever way the vertical axis runs: 300 and 100 become 100 and
  // 300.
  if (t > b) std::swap(t, b);
  *left = l;
  *top = t;
  *right = r;
  *bottom = b;
  return S_OK;
}

HRESULT LorimarkModuleManager::LoadInsetPNG(IImageImportTool* tool, const BYTE* image, ULONG size, int /*width*/,
                                            int /*height*/, double x0, double y0, double x1, double y1) {
  if (tool == nullptr) return E_POINTER;
  const std::string path = TemporaryFilePath("inset.png");
  HRESULT hr = WriteTemporaryBytes(path, image, size);
  if (FAILED(hr)) return hr;
  return ImportFileAt(tool, path, x0, y0, x1, y1);
}

// Takes window coordinates as doubles, because the cascade computes in doubles and the sheet path
// passes converted LONGs.
HRESULT LorimarkModuleManager::ImportFileAt(IImageImportTool* tool, const std::string& path, double x0, double y0,
                                            double x1, double y1) {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  HRESULT hr = S_OK;
  // All four values are converted before the tool is touched, so a value that is not finite
  // returns E_INVALIDARG with no target set and nothing imported.
  if (FAILED(hr = WindowCoordinate(x0, &left)) || FAILED(hr = WindowCoordinate(y0, &top)) ||
      FAILED(hr = WindowCoordinate(x1, &right)) || FAILED(hr = WindowCoordinate(y1, &bottom)))
    return hr;
  qel::ComPtr<IMarkupTool> markupTool;
  hr = qel::QueryFace(tool, &markupTool);
  if (FAILED(hr)) return hr;
  if (!markupTool) return CO_E_NOT_SUPPORTED;
  markupTool->SetTarget(layerPipe_.Get());
  return tool->ImportFile(path.c_str(), left, top, right, bottom);
}

// With bAtRect zero, pX and pY hold the cascade position and receive the next one. Otherwise they
// are the first sheet corner, with dX1 and dY1 the opposite one, and are left unchanged.
HRESULT LorimarkModuleManager::PasteImageInset(const BYTE* image, ULONG size, int width, int height, BOOL bAtRect,
                                               double* pX, double* pY, double dX1, double dY1, ULONG* pInsetEntity,
                                               ULONG* pAttrSet, IGRepAttribute** ppAttribute) {
  if (!pX || !pY) return E_POINTER;
  if (ppAttribute) *ppAttribute = nullptr;
  if (!documentWindow_ || !layerManager_ || !layerPipe_) return E_FAIL;
  qel::ComPtr<IMarkupTool> markupTool;
  qel::ComPtr<IImageImportTool> importTool;
  HRESULT hr = InsetImportTool(markupEditor_.Get(), markupTool, importTool);
  if (FAILED(hr)) return hr;

  if (!bAtRect) {
    RECT visible{};
    hr = documentWindow_->GetVisibleRect(&visible);
    if (FAILED(hr)) return hr;
    double x = *pX;
    double y = *pY;
    // Past the right edge the cascade restarts at the origin's x, one step lower for each wrap so
    // far. With origin (10, 10), right edge 800 and a 300 wide picture at x = 510, 810 > 800 gives
    // x = 10 and, on the first wrap, y = 30.
    if (x + width > static_cast<double>(visible.right)) {
      wrapOffsetY_ += kCascadeStep;
      x = pasteOriginX_;
      y = pasteOriginY_ + wrapOffsetY_;
    }
    // Tests the y that the wrap above may just have set. A picture too low goes back to the
    // origin's y, shifted right by one step for each such wrap.
    if (y + height > static_cast<double>(visible.bottom)) {
      wrapOffsetX_ += kCascadeStep;
      x = pasteOriginX_ + wrapOffsetX_;
      y = pasteOriginY_;
    }
    hr = LoadInsetPNG(importTool.Get(), image, size, width, height, x, y, x + width, y + height);
    // Returning here leaves pX and pY alone, so the position advances only after a successful
    // import.
    if (FAILED(hr)) return hr;
    *pX = x + kCascadeStep;
    *pY = y + kCascadeStep;
  } else {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    hr = SheetRectToView(*pX, *pY, dX1, dY1, &left, &top, &right, &bottom);
    if (FAILED(hr)) return hr;
    hr = LoadInsetPNG(importTool.Get(), image, size, width, height, left, top, right, bottom);
    if (FAILED(hr)) return hr;
  }
  return CreatedInsetHandles(importTool.Get(), pInsetEntity, pAttrSet, ppAttribute);
}

// pX and pY are only read here, as the first sheet corner.
HRESULT LorimarkModuleManager::ImportOutlineCGM(const BYTE* cgm, ULONG size, double* pX, double* pY, double dX1,
                                                double dY1, BOOL bAtRect, ULONG* pInsetEntity, ULONG* pAttrSet,
                                                IGRepAttribute** ppAttribute) {
  if (!pX || !pY) return E_POINTER;
  if (ppAttribute) *ppAttribute = nullptr;
  qel::ComPtr<IMarkupTool> markupTool;
  qel::ComPtr<IImageImportTool> importTool;
  LONG view[4] = {};
  // Comes before the write, so no file is made when the tool or the rectangle is not available.
  HRESULT hr = RectInsetImport(bAtRect, *pX, *pY, dX1, dY1, markupTool, importTool, view);
  if (FAILED(hr)) return hr;
  const std::string path = TemporaryFilePath("outline.cgm");
  hr = WriteTemporaryBytes(path, cgm, size);
  if (FAILED(hr)) return hr;
  hr = markupTool->SetTarget(layerPipe_.Get());
  if (FAILED(hr)) return hr;
  hr = importTool->ImportFile(path.c_str(), view[0], view[1], view[2], view[3]);
  if (FAILED(hr)) return hr;
  return CreatedInsetHandles(importTool.Get(), pInsetEntity, pAttrSet, ppAttribute);
}

HRESULT LorimarkModuleManager::RectInsetImport(BOOL bAtRect, double x0, double y0, double x1, double y1,
                                               qel::ComPtr<IMarkupTool>& markupTool,
                                               qel::ComPtr<IImageImportTool>& importTool, LONG view[4]) {
  if (!documentWindow_ || !layerManager_ || !layerPipe_) return E_FAIL;
  HRESULT hr = InsetImportTool(markupEditor_.Get(), markupTool, importTool);
  if (FAILED(hr)) return hr;
  // Outlines have no cascade placement: a flag other than 1 is refused.
  if (bAtRect != 1) return E_UNEXPECTED;
  // Fills view as left, top, right, bottom, the order in which ImportOutlineCGM passes it to
  // ImportFile.
  return SheetRectToView(x0, y0, x1, y1, &view[0], &view[1], &view[2], &view[3]);
}

}  // namespace lorimark
