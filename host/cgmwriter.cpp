/*
 * Turns a run of drawing calls into one binary CGM file. Open starts an empty body encoder,
 * attribute calls need an opened writer and primitives need a begun picture; those that produce
 * elements append them to that body in call order. Close builds the file around the body, with the
 * font list and extent in front, because both may still change until then. The stage goes from
 * Closed to Open to Picture and back to Closed, and a call its stage does not allow gets
 * E_UNEXPECTED.
 */
#include "host/cgmwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kernel.h"

namespace vhost {
namespace {

// Larger words saturate instead of wrapping: 300 gives 255, where a bare cast to BYTE would give
// 44.
BYTE Component(ULONG word) { return static_cast<BYTE>(std::min<ULONG>(word, 255)); }

COLORREF ColourOf(const ULONG words[3]) { return RGB(Component(words[0]), Component(words[1]), Component(words[2])); }

// CGM's default character set is ISO 8859-1: other characters become '?'.
std::string Latin1(const char16_t* text) {
  // One UTF-16 unit gives one byte, so a surrogate pair turns into two question marks.
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x100 ? static_cast<char>(*text) : '?');
  return out;
}

// True only if no value is NaN or infinite; the callers use it to refuse such input before it
// reaches the encoder.
bool Finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// CGM font indices count from 1, hence the added one. An unknown name is appended: with "A" and
// "B" listed, "B" gives 2 and a new "C" gives 3. Entries must not be removed or reordered while a
// file is open, because font index elements already in the body refer to them by position.
int CGMWriter::FontIndex(const char* name) {
  const std::string font = name ? name : "";
  auto found = std::find(fonts_.begin(), fonts_.end(), font);
  if (found == fonts_.end()) found = fonts_.insert(fonts_.end(), font);
  return static_cast<int>(found - fonts_.begin()) + 1;
}

HRESULT CGMWriter::Open(LPCSTR szPath) {
  if (HRESULT hr = Enter("ICGMWriter::Open", szPath ? szPath : "(null)"); FAILED(hr)) return hr;
  if (!szPath || !*szPath) return E_POINTER;
  return qel::CatchToHResult([&] {
    if (stage_ != Stage::Closed) Enter("ICGMWriter::Open", "drops the unclosed picture of " + path_);
    path_ = szPath;
    // Everything that belongs to one file is reset from here on. The old edges may stay, since
    // haveExtents_ guards them, and the group and picture counters run on, so a later file does
    // not start its handles at 1 again.
    body_ = std::make_unique<CgmEncoder>(true);
    fonts_.clear();
    haveExtents_ = false;
    characterHeight_ = 0;
    openGroups_ = 0;
    stage_ = Stage::Open;
    return S_OK;
  });
}

HRESULT CGMWriter::SetExtents(double dLeft, double dRight, double dTop, double dBottom) {
  if (HRESULT hr = Enter("ICGMWriter::SetExtents"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  // Equal edges would leave the extent without width or height. Reversed edges are accepted, since
  // the order of the corners gives the direction of the axes.
  if (!Finite({dLeft, dRight, dTop, dBottom}) || dLeft == dRight || dTop == dBottom) return E_INVALIDARG;
  left_ = dLeft, right_ = dRight, top_ = dTop, bottom_ = dBottom;
  haveExtents_ = true;
  return S_OK;
}

HRESULT CGMWriter::BeginPicture(ULONG* p_hPicture_io) {
  if (HRESULT hr = Enter("ICGMWriter::BeginPicture"); FAILED(hr)) return hr;
  if (stage_ != Stage::Open) return E_UNEXPECTED;  // one picture per file
  stage_ = Stage::Picture;
  if (p_hPicture_io) *p_hPicture_io = ++pictures_;
  return S_OK;
}

HRESULT CGMWriter::Close() {
  if (HRESULT hr = Enter("ICGMWriter::Close"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  // The stage changes before the file is built, so a failed write also leaves the writer closed,
  // and a second Close gets E_UNEXPECTED.
  stage_ = Stage::Closed;
  return qel::CatchToHResult([&] {
    CgmEncoder file(true);
    file.BeginMetafile("outline", "drawn by the viewer host's CGM writer");
    if (!fonts_.empty()) file.FontList(fonts_);
    file.BeginPicture("drawing");
    // The first corner is the lower left of the picture, so y grows from bottom to top.
    if (haveExtents_) file.VdcExtent(left_, bottom_, right_, top_);
    // Viewers differ on the default background (LibreOffice takes black): name it.
    file.BackgroundColour(RGB(255, 255, 255));
    file.BeginPictureBody();
    // The body carries drawing and attribute elements only, with no metafile or picture delimiters
    // of its own, so it can be put in whole here.
    file.Append(body_->Bytes());
    file.EndPicture();
    file.EndMetafile();
    body_.reset();
    std::string error;
    if (!WriteFileReplacing(path_, file.Bytes(), &error)) {
      Enter("Host::WriteFile", "failed: " + error);
      return STG_E_CANTSAVE;
    }
    return S_OK;
  });
}

HRESULT CGMWriter::BeginGroup(ULONG* p_hGroup_io) {
  if (HRESULT hr = Enter("ICGMWriter::BeginGroup"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  if (!p_hGroup_io) return E_POINTER;
  *p_hGroup_io = ++groups_;
  ++openGroups_;
  return S_OK;
}

HRESULT CGMWriter::EndGroup() {
  if (HRESULT hr = Enter("ICGMWriter::EndGroup"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  // Keeps the count from going below zero. Groups still open do not stop Close.
  if (openGroups_ == 0) return E_UNEXPECTED;
  --openGroups_;
  return S_OK;
}

HRESULT CGMWriter::DrawPolyline(ULONG* p_hGroup_io, ULONG ulCount, const double* p_dX_i, const double* p_dY_i) {
  if (HRESULT hr = Enter("ICGMWriter::DrawPolyline", std::to_string(ulCount)); FAILED(hr)) return hr;
  if (HRESULT hr = NeedPicture(); FAILED(hr)) return hr;
  if (ulCount == 0 || !p_dX_i || !p_dY_i) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    std::vector<double> xy;
    // Widening to size_t comes before the doubling, which could wrap in 32 bits. The two spare
    // places serve the single-point case below.
    xy.reserve(2 * size_t{ulCount} + 2);
    for (ULONG i = 0; i < ulCount; ++i) {
      // Points are gathered and checked before the body is touched, so a bad coordinate leaves no
      // partial line behind.
      if (!Finite({p_dX_i[i], p_dY_i[i]})) return E_INVALIDARG;
      xy.push_back(p_dX_i[i]);
      xy.push_back(p_dY_i[i]);
    }
    if (ulCount == 1) xy.insert(xy.end(), {xy[0], xy[1]});  // a point: a polyline needs two
    body_->Polyline(xy);
    return S_OK;
  });
}

HRESULT CGMWriter::DrawRectangle(ULONG* p_hGroup_io, double dX1, double dY1, double dX2, double dY2) {
  if (HRESULT hr = Enter("ICGMWriter::DrawRectangle"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedPicture(); FAILED(hr)) return hr;
  if (!Finite({dX1, dY1, dX2, dY2})) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    body_->Rectangle(dX1, dY1, dX2, dY2);
    return S_OK;
  });
}

HRESULT CGMWriter::DrawCircle(ULONG* p_hGroup_io, double dCentreX, double dCentreY, double dRadius) {
  if (HRESULT hr = Enter("ICGMWriter::DrawCircle"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedPicture(); FAILED(hr)) return hr;
  if (!Finite({dCentreX, dCentreY, dRadius})) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    // A negative radius draws the same circle as its positive value.
    body_->Circle(dCentreX, dCentreY, std::fabs(dRadius));
    return S_OK;
  });
}

HRESULT CGMWriter::DrawText(ULONG* p_hGroup_io, double dX, double dY, double dAngle, double dWidth, double dHeight,
                            LPCWSTR szText, LONG lFlags) {
  if (HRESULT hr = Enter("ICGMWriter::DrawText"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedPicture(); FAILED(hr)) return hr;
  if (!szText) return E_POINTER;
  if (!Finite({dX, dY, dHeight})) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    // The point is the top centre of the text block; "\r" separates its lines.
    std::string text = Latin1(szText);
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find_first_of("\r\n", from)) != std::string::npos; from = at + 1)
      lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    // A height set by SetTextAttributes wins; otherwise the block's height is shared among its
    // lines. With dHeight 10 and "A\rB", each line is 5 high and B is placed at dY - 5.
    const double height = characterHeight_ > 0 ? characterHeight_ : std::fabs(dHeight) / double(lines.size());
    body_->CharacterHeight(height);
    body_->TextAlignment(2, 1);
    // An empty line writes no element but still takes up its place in the spacing.
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty()) body_->Text(dX, dY - height * double(i), lines[i]);
    return S_OK;
  });
}

HRESULT CGMWriter::SetLineAttributes(ULONG cbRecord, const CGMPenRecord* pRecord) {
  if (HRESULT hr = Enter("ICGMWriter::SetLineAttributes"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  if (cbRecord != CGM_PEN_RECORD_SIZE || !pRecord) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    body_->LineColour(ColourOf(pRecord->colour));
    body_->LineWidth(pRecord->lineWidth);
    return S_OK;
  });
}

HRESULT CGMWriter::SetFillAttributes(ULONG cbRecord, const CGMFillRecord* pRecord) {
  if (HRESULT hr = Enter("ICGMWriter::SetFillAttributes"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  if (cbRecord != CGM_FILL_RECORD_SIZE || !pRecord) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    body_->InteriorStyle(pRecord->v28 == 1 ? 1 : 0);
    body_->FillColour(ColourOf(pRecord->colour));
    return S_OK;
  });
}

HRESULT CGMWriter::SetTextAttributes(ULONG cbRecord, const CGMTextRecord* pRecord) {
  if (HRESULT hr = Enter("ICGMWriter::SetTextAttributes", std::to_string(cbRecord)); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  if (!pRecord || (cbRecord != CGM_TEXT_RECORD_SIZE && cbRecord != CGM_FONT_RECORD_SIZE)) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    if (cbRecord == CGM_FONT_RECORD_SIZE) {
      // This record only announces a font for the list; it writes no element, so the font in use
      // stays as it was.
      if (pRecord->fontName) FontIndex(pRecord->fontName);
      return S_OK;
    }
    if (pRecord->fontName && *pRecord->fontName) body_->TextFontIndex(FontIndex(pRecord->fontName));
    body_->TextColour(ColourOf(pRecord->colour));
    // A zero or non-finite height is stored as 0, which makes DrawText go back to the height of
    // its own block.
    characterHeight_ = std::isfinite(pRecord->height) ? std::fabs(double{pRecord->height}) : 0.0;
    return S_OK;
  });
}

HRESULT CGMWriter::SetPictureAttributes(ULONG cbRecord, const CGMPictureRecord* pRecord) {
  if (HRESULT hr = Enter("ICGMWriter::SetPictureAttributes"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  // The record is checked but changes nothing in the file.
  return cbRecord == CGM_PICTURE_RECORD_SIZE && pRecord ? S_OK : E_INVALIDARG;
}

HRESULT CGMWriter::SetLineWidth(FLOAT fWidth) {
  if (HRESULT hr = Enter("ICGMWriter::SetLineWidth"); FAILED(hr)) return hr;
  if (HRESULT hr = NeedOpen(); FAILED(hr)) return hr;
  if (!std::isfinite(fWidth)) return E_INVALIDARG;
  return qel::CatchToHResult([&] {
    body_->LineWidth(fWidth);
    return S_OK;
  });
}

}  // namespace vhost
