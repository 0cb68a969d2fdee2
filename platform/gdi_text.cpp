// Text output and measurement with the DC's font (platform/textrender.h draws the glyphs).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/textrender.h"

using namespace qel::win::gdi;

namespace {

// When the DC's font handle yields no font object, height 0 is passed on instead.
int EmOf(const Dc& dc) {
  const GdiObject* font = Obj(dc.font, ObjKind::Font);
  return qel::text::EmForLogicalHeight(font != nullptr ? font->height : 0);
}

// Each channel is a weighted mean, with 127 added so that the division rounds to nearest: 200
// under 0 at coverage 128 gives (200 * 127 + 127) / 255 = 100. Coverage 0 returns the lower colour
// exactly and 255 the upper one; the top byte of the result is 0.
COLORREF Mix(COLORREF under, COLORREF over, uint8_t coverage) {
  auto channel = [&](int shift) {
    const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
    return ((o * coverage + u * (255u - coverage) + 127u) / 255u) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// One line with its top at (x, y): the background box when the mode is OPAQUE, then the glyphs
// blended over it (on a monochrome surface a pixel is set when it is mostly covered).
void DrawLine(const Dc& dc, int x, int y, std::string_view text, int em) {
  const COLORREF fg = DrawColour(dc, dc.text);
  const qel::text::FontMetrics m = qel::text::Metrics(em);
  if (dc.bkMode == OPAQUE) {
    const int width = qel::text::MeasureWidth(text, em);
    Fill(dc, RECT{x, y, x + width, y + m.height}, DrawColour(dc, dc.bk));
  }
  const std::vector<RECT> clip = Clip(dc);
  if (clip.empty()) return;
  qel::text::RenderText(qel::text::DecodeUtf8(text), x, y, em, [&](int px, int py, uint8_t a) {
    // Glyph pixels arrive in the coordinates of x and y, while the clip and PixelRef use surface
    // coordinates.
    const LONG sx = px + dc.origin.x, sy = py + dc.origin.y;
    for (const RECT& c : clip) {
      if (sx < c.left || sx >= c.right || sy < c.top || sy >= c.bottom) continue;
      COLORREF& d = PixelRef(dc, sx, sy);
      if (dc.mono) {
        if (a >= 128) d = fg;
      } else {
        d = Mix(d, fg, a);
      }
      // Stop at the first rectangle that holds the pixel. Clip rectangles may overlap, and a
      // second hit would blend the same glyph pixel twice and make it too heavy.
      return;
    }
  });
}

// Text with its mnemonic marks: mark[i] is set for the bytes of a character that a single '&'
// introduced, which the platform underlines.
struct MarkedText {
  // text and mark keep the same length, one flag for each byte, and both Append forms extend them
  // together. Code that edits text directly must not change its length.
  std::string text;
  std::vector<bool> mark;
  void Append(std::string_view s, bool marked = false) {
    text.append(s);
    mark.insert(mark.end(), s.size(), marked);
  }
  void Append(const MarkedText& other, size_t from, size_t to) {
    text.append(other.text, from, to - from);
    mark.insert(mark.end(), other.mark.begin() + static_cast<ptrdiff_t>(from),
                other.mark.begin() + static_cast<ptrdiff_t>(to));
  }
  bool Empty() const { return text.empty(); }
};

// Length in bytes of the UTF-8 character at i, found by counting the continuation bytes (10xxxxxx)
// after it: C3 A9 gives 2. i must lie inside the string.
size_t CharLength(const std::string& s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// '&' marks the next character; "&&" is one '&'; a trailing '&' is dropped.
MarkedText WithoutPrefixes(const std::string& s) {
  MarkedText out;
  for (size_t i = 0; i < s.size();) {
    // The pair has to be tested before the single '&', or its second half would be taken as a
    // marked character. "A&&B &Save" becomes "A&B Save" with only the S marked.
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '&') {
      out.Append("&");
      i += 2;
    } else if (s[i] == '&') {
      if (i + 1 < s.size()) {
        const size_t n = CharLength(s, i + 1);
        out.Append(std::string_view(s).substr(i + 1, n), true);
        i += 1 + n;
      } else {
        ++i;
      }
    } else {
      // Copying single bytes is fine for UTF-8, as no byte of a multi-byte character equals '&'.
      out.Append(std::string_view(s).substr(i, 1));
      ++i;
    }
  }
  return out;
}

// Draws one line for each run of marked bytes, so a multi-byte character is underlined once and
// neighbouring marked characters share a line. The left end is the measured width of the text
// before the run, so x, y and em must be those given to DrawLine.
void UnderlineMarks(const Dc& dc, int x, int y, const MarkedText& line, int em) {
  const qel::text::FontMetrics m = qel::text::Metrics(em);
  const COLORREF fg = DrawColour(dc, dc.text);
  for (size_t i = 0; i < line.text.size(); ++i) {
    if (!line.mark[i] || (i > 0 && line.mark[i - 1])) continue;
    size_t end = i;
    while (end < line.text.size() && line.mark[end]) ++end;
    const int left = x + qel::text::MeasureWidth(std::string_view(line.text).substr(0, i), em);
    const int width = qel::text::MeasureWidth(std::string_view(line.text).substr(i, end - i), em);
    const int under = y + m.ascent + 1;
    Fill(dc, RECT{left, under, left + width, under + 1}, fg);
  }
}

}  // namespace

// ---- text -------------------------------------------------------------------------------------

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT*) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return FALSE;
  // This box is filled before the clip is narrowed and before the test for empty text, so a call
  // without text can still paint a rectangle.
  if ((options & ETO_OPAQUE) && rect != nullptr) Fill(*dc, *rect, DrawColour(*dc, dc->bk));
  if (text == nullptr || count == 0) return TRUE;
  bool clipped = (options & ETO_CLIPPED) && rect != nullptr;
  bool hadClip = dc->hasUserClip;
  // A copy is needed because IntersectRects edits the list in place. The narrowed clip applies to
  // this one call, and the caller's clip and flag are put back after drawing.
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
  DrawLine(*dc, x, y, std::string_view(text, count), EmOf(*dc));
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return TRUE;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int count) {
  // A negative count must stop here, since the cast to UINT would turn it into a huge length.
  if (text == nullptr || count < 0) return FALSE;
  return ExtTextOutA(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int count, SIZE* size) {
  Dc* dc = FindDc(h);
  // Null text is accepted with count 0; the result is then width 0 and the height of a full line.
  if (dc == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  const int em = EmOf(*dc);
  size->cx = count > 0 ? qel::text::MeasureWidth(std::string_view(text, static_cast<size_t>(count)), em) : 0;
  size->cy = qel::text::Metrics(em).height;
  return TRUE;
}

BOOL GetTextMetricsA(HDC h, TEXTMETRICA* metrics) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || metrics == nullptr) return FALSE;
  const int em = EmOf(*dc);
  const qel::text::FontMetrics m = qel::text::Metrics(em);
  *metrics = TEXTMETRICA{};
  metrics->tmHeight = m.height;
  metrics->tmAscent = m.ascent;
  metrics->tmDescent = m.descent;
  // The part of the line height beyond the em size, never negative: height 15 with em 12 gives 3.
  metrics->tmInternalLeading = std::max(0, m.height - em);
  metrics->tmAveCharWidth = m.averageWidth;
  metrics->tmMaxCharWidth = qel::text::AdvanceOf('W', em);
  return TRUE;
}

// Strips the '&' marks, splits the text into lines, then either measures them or draws them
// clipped to the rectangle. Returns the height of all lines, or 0 for bad arguments and empty
// text. A negative count means the text ends at its NUL.
int DrawTextA(HDC h, LPCSTR text, int count, RECT* rect, UINT format) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  std::string raw = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  if (raw.empty()) return 0;
  MarkedText s;
  if (format & DT_NOPREFIX)
    s.Append(raw);
  else
    s = WithoutPrefixes(raw);
  const int em = EmOf(*dc);
  const int lineHeight = qel::text::Metrics(em).height;
  auto widthOf = [&](const std::string& t) { return static_cast<LONG>(qel::text::MeasureWidth(t, em)); };

  LONG width = std::max<LONG>(0, rect->right - rect->left);
  std::vector<MarkedText> lines;
  if (format & DT_SINGLELINE) {
    // Breaks become blanks one for one, so the marks still match their bytes.
    for (char& c : s.text)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(s);
  } else {
    size_t start = 0;
    // The test is <= so that text ending in a newline gets a last, empty line: "a\n" gives "a" and
    // "". Text left empty after its marks are stripped still gives one line.
    while (start <= s.text.size()) {
      size_t nl = s.text.find('\n', start);
      size_t stop = nl == std::string::npos ? s.text.size() : nl;
      if (stop > start && s.text[stop - 1] == '\r') --stop;
      if (format & DT_WORDBREAK) {
        MarkedText line;
        size_t i = start;
        // Words are added as long as the line fits. In a box that holds seven characters of equal
        // width, "one two three" gives "one two" and then "three". A word wider than the box is
        // not split: it gets a line of its own, because an empty line accepts any word.
        while (i < stop) {
          size_t sp = s.text.find(' ', i);
          if (sp == std::string::npos || sp > stop) sp = stop;
          MarkedText trial = line;
          if (!trial.Empty()) trial.Append(" ");
          trial.Append(s, i, sp);
          if (!line.Empty() && widthOf(trial.text) > width) {
            lines.push_back(line);
            line = MarkedText();
            line.Append(s, i, sp);
          } else {
            line = trial;
          }
          if (sp >= stop) break;
          i = sp + 1;
          while (i < stop && s.text[i] == ' ') ++i;  // blanks at a break vanish
          // Only one blank is put back before the next word, so the others of a longer gap are
          // added here if they fit. In "a   b", sp is 1 and i is 4: two blanks are added now and
          // the third comes with "b".
          if (i > sp + 1 && !line.Empty() && i < stop) {
            MarkedText padded = line;
            padded.Append(std::string(i - sp - 1, ' '));
            if (widthOf(padded.text) <= width) line = padded;
          }
        }
        lines.push_back(line);
      } else {
        MarkedText line;
        line.Append(s, start, stop);
        lines.push_back(line);
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  LONG textHeight = static_cast<LONG>(lines.size()) * lineHeight;
  LONG textWidth = 0;
  for (const MarkedText& l : lines) textWidth = std::max<LONG>(textWidth, widthOf(l.text));
  // Nothing is drawn. Left and top stay, and the width passed in has already decided where words
  // break.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  LONG y = rect->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
    y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
    y = rect->bottom - lineHeight;
  bool hadClip = dc->hasUserClip;
  std::vector<RECT> saved = dc->userClip;
  RECT area = ToSurface(*dc, *rect);
  if (dc->hasUserClip)
    qel::win::IntersectRects(dc->userClip, area);
  else
    dc->userClip = {area};
  // Set only after the branch above, which still needs the old value.
  dc->hasUserClip = true;
  for (const MarkedText& l : lines) {
    LONG w = widthOf(l.text);
    LONG x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    DrawLine(*dc, x, y, l.text, em);
    // The underline follows the text, because in OPAQUE mode DrawLine's background box would paint
    // over it.
    UnderlineMarks(*dc, x, y, l, em);
    y += lineHeight;
  }
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return textHeight;
}
