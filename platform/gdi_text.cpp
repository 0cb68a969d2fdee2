// Text output and measurement.
#include "platform/gdi_internal.h"

#include <algorithm>
#include <string>

using namespace qel::win::gdi;

namespace {

size_t Glyphs(LPCSTR text, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

void DrawGlyphs(const Dc& dc, int x, int y, const std::string& text) {
  COLORREF fg = DrawColour(dc, dc.text);
  COLORREF bg = DrawColour(dc, dc.bk);
  int cx = x;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if ((ch & 0xC0) == 0x80) continue;
    if (dc.bkMode == OPAQUE) Fill(dc, RECT{cx, y, cx + kGlyphWidth, y + kGlyphHeight}, bg);
    if (ch != ' ' && ch != '\t') Fill(dc, RECT{cx + 1, y + 2, cx + kGlyphWidth - 1, y + kGlyphHeight - 2}, fg);
    cx += kGlyphWidth;
  }
}

}  // namespace

// ---- text -------------------------------------------------------------------------------------

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT*) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return FALSE;
  if ((options & ETO_OPAQUE) && rect != nullptr) Fill(*dc, *rect, DrawColour(*dc, dc->bk));
  if (text == nullptr || count == 0) return TRUE;
  bool clipped = (options & ETO_CLIPPED) && rect != nullptr;
  bool hadClip = dc->hasUserClip;
  std::vector<RECT> saved = dc->userClip;
  if (clipped) {
    RECT s = ToSurface(*dc, *rect);
    if (dc->hasUserClip) {
      qel::win::IntersectRects(dc->userClip, s);
    } else {
      dc->hasUserClip = true;
      dc->userClip = {s};
    }
  }
  DrawGlyphs(*dc, x, y, std::string(text, count));
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return TRUE;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int count) {
  if (text == nullptr || count < 0) return FALSE;
  return ExtTextOutA(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int count, SIZE* size) {
  if (FindDc(h) == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  size->cx = static_cast<LONG>(Glyphs(text, static_cast<size_t>(count)) * kGlyphWidth);
  size->cy = kGlyphHeight;
  return TRUE;
}

int DrawTextA(HDC h, LPCSTR text, int count, RECT* rect, UINT format) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  if (s.empty()) return 0;
  if (!(format & DT_NOPREFIX)) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&' && i + 1 < s.size()) ++i;
      else if (s[i] == '&') continue;
      out += s[i];
    }
    s.swap(out);
  }
  LONG width = std::max<LONG>(0, rect->right - rect->left);
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(s);
  } else {
    size_t start = 0;
    while (start <= s.size()) {
      size_t nl = s.find('\n', start);
      std::string para = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!para.empty() && para.back() == '\r') para.pop_back();
      if (format & DT_WORDBREAK) {
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
          size_t sp = para.find(' ', i);
          std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
          std::string trial = line.empty() ? word : line + " " + word;
          if (!line.empty() && static_cast<LONG>(Glyphs(trial.data(), trial.size()) * kGlyphWidth) > width) {
            lines.push_back(line);
            line = word;
          } else {
            line = trial;
          }
          if (sp == std::string::npos) break;
          i = sp + 1;
          while (i < para.size() && para[i] == ' ') ++i;  // blanks at a break vanish
          if (i > sp + 1 && !line.empty() && i < para.size()) {
            std::string runs(i - sp - 1, ' ');
            std::string trial2 = line + runs;
            if (static_cast<LONG>(Glyphs(trial2.data(), trial2.size()) * kGlyphWidth) <= width) line = trial2;
          }
        }
        lines.push_back(line);
      } else {
        lines.push_back(para);
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  LONG textHeight = static_cast<LONG>(lines.size()) * kGlyphHeight;
  LONG textWidth = 0;
  for (const std::string& l : lines)
    textWidth = std::max<LONG>(textWidth, static_cast<LONG>(Glyphs(l.data(), l.size()) * kGlyphWidth));
  if (format & DT_CALCRECT) {
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  LONG y = rect->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - kGlyphHeight) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = rect->bottom - kGlyphHeight;
  bool hadClip = dc->hasUserClip;
  std::vector<RECT> saved = dc->userClip;
  RECT area = ToSurface(*dc, *rect);
  if (dc->hasUserClip) qel::win::IntersectRects(dc->userClip, area);
  else dc->userClip = {area};
  dc->hasUserClip = true;
  for (const std::string& l : lines) {
    LONG w = static_cast<LONG>(Glyphs(l.data(), l.size()) * kGlyphWidth);
    LONG x = rect->left;
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    DrawGlyphs(*dc, x, y, l);
    y += kGlyphHeight;
  }
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return textHeight;
}
