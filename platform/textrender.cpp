/*
 * Measures and draws text with FreeType, or with plain boxes when no listed font opens. Strings
 * are decoded to code points, each is looked up as a cached glyph for its em size, and advances
 * are summed for widths while coverage is passed to a plot callback or blended into a pixel
 * surface. One process-wide Engine holds the font face and the caches behind a single mutex. The
 * free functions take that mutex and then call the engine, whose own methods do not lock.
 */
#include "platform/textrender.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qel::text {
namespace {

// Liberation Sans stands in for the dialog font (its metrics match the common sans of the
// original platform); DejaVu Sans comes with every machine image.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// Liberation Sans's vertical metrics in font units per em, for the box glyphs without a file.
constexpr double kFallbackAscent = 0.905;
constexpr double kFallbackDescent = 0.212;
constexpr double kFallbackAdvance = 0.556;

// Used when a caller asks for height 0, or for a cell height that is not positive.
constexpr int kDefaultEm = 11;
// Glyphs kept rendered; past this the cache starts again (hostile sizes and scripts stay bounded).
constexpr size_t kMaxCachedGlyphs = 4096;

// One rendered character. The coverage rows are packed without padding, top row first, 0 for
// untouched and 255 for full; it stays empty for blanks, which still have an advance.
struct Glyph {
  int advance = 0;
  int left = 0;  // bitmap offset from the pen
  int top = 0;   // bitmap top above the baseline
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> coverage;  // rows x width
};

// Every method but Lock() expects the caller to hold the mutex: even the measuring ones change the
// face's current size or a cache.
class Engine {
 public:
  Engine() {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    for (const char* path : kFontFiles) {
      if (FT_New_Face(library_, path, 0, &face_) == 0) {
        file_ = path;
        break;
      }
      // SetSize tells the box fallback from a real font by a null face, so a failed open must not
      // leave anything here.
      face_ = nullptr;
    }
  }

  std::mutex& Lock() { return mutex_; }
  const std::string& File() const { return file_; }

  // Ascent and descent only: no glyph is rendered.
  FontMetrics Lines(int em) {
    FontMetrics m;
    if (SetSize(em)) {
      const FT_Size_Metrics& s = face_->size->metrics;
      // FreeType counts in 1/64 pixel and adding 63 rounds up: 672 (10.5 pixels) becomes 11. The
      // descender is negative below the baseline, hence the sign change in the next line.
      m.ascent = static_cast<int>((s.ascender + 63) >> 6);
      m.descent = static_cast<int>((-s.descender + 63) >> 6);
    } else {
      m.ascent = static_cast<int>(std::ceil(em * kFallbackAscent));
      m.descent = static_cast<int>(std::ceil(em * kFallbackDescent));
    }
    m.height = m.ascent + m.descent;
    return m;
  }

  // The largest em whose line fits the cell (asked for on every text call with a cell height).
  int EmForCell(int cell) {
    auto it = cells_.find(cell);
    if (it != cells_.end()) return it->second;
    // A cell too small even for kMinEm still gets kMinEm.
    int em = kMinEm;
    while (em < kMaxEm && Lines(em + 1).height <= cell) ++em;
    cells_[cell] = em;
    return em;
  }

  FontMetrics Metrics(int em) {
    auto it = metrics_.find(em);
    if (it != metrics_.end()) return it->second;
    FontMetrics m = Lines(em);
    int letters = 0;
    for (char32_t c = 'a'; c <= 'z'; ++c) letters += Find(c, em).advance;
    for (char32_t c = 'A'; c <= 'Z'; ++c) letters += Find(c, em).advance;
    // The sum covers 52 letters, so this is their average rounded to nearest: 338 / 26 = 13, and
    // (13 + 1) / 2 = 7 for a true 6.5.
    m.averageWidth = (letters / 26 + 1) / 2;
    // Stored only after the loops, because Find may empty metrics_ when the glyph cache is full.
    metrics_[em] = m;
    return m;
  }

  // The reference holds until a later call empties the cache, so use it before calling Find again.
  // Mere insertions do not move the nodes of a std::map.
  const Glyph& Find(char32_t c, int em) {
    auto key = std::make_pair(em, c);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    if (glyphs_.size() >= kMaxCachedGlyphs) {
      glyphs_.clear();
      metrics_.clear();
    }
    return glyphs_.emplace(key, Render(c, em)).first->second;
  }

 private:
  bool SetSize(int em) {
    if (face_ == nullptr) return false;
    // size_ mirrors the size set on the shared face and changes only after success, so a failed
    // call is tried again next time.
    if (size_ == em) return true;
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em)) != 0) return false;
    size_ = em;
    return true;
  }

  Glyph Render(char32_t c, int em) {
    Glyph g;
    if (SetSize(em)) {
      FT_UInt index = FT_Get_Char_Index(face_, c);
      // Index 0 means the font lacks the character. If it lacks U+FFFD too, index 0 is loaded,
      // which is the font's own missing-glyph shape.
      if (index == 0 && c != 0xFFFD) index = FT_Get_Char_Index(face_, 0xFFFD);
      if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& b = slot->bitmap;
        // Adding 32 rounds the 1/64 pixel advance to nearest: 410 becomes 6.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // A glyph without a grey bitmap, such as a space, keeps its advance and draws nothing.
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer != nullptr) {
          g.width = static_cast<int>(b.width);
          g.rows = static_cast<int>(b.rows);
          g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
          for (int y = 0; y < g.rows; ++y) {
            // pitch is the distance between source rows and may exceed the width, so rows are
            // copied one by one.
            const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
            std::copy(row, row + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
          }
        }
        return g;
      }
    }
    // A box of the letter's place: blanks stay empty.
    g.advance = std::max(1, static_cast<int>(std::lround(em * kFallbackAdvance)));
    if (c == ' ' || c == '\t' || c == 0xA0) return g;
    // At em 11 the advance is 6 and ascent 10, so the box is 4 wide and 7 high, standing on the
    // baseline with a free column on each side.
    const int ascent = static_cast<int>(std::ceil(em * kFallbackAscent));
    g.left = 1;
    g.top = ascent * 3 / 4;
    g.width = std::max(1, g.advance - 2);
    g.rows = std::max(1, g.top);
    g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 255);
    return g;
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string file_;
  int size_ = 0;
  std::map<std::pair<int, char32_t>, Glyph> glyphs_;
  std::map<int, FontMetrics> metrics_;
  std::map<int, int> cells_;  // at most 2 * kMaxEm entries
};

Engine& TheEngine() {
  static Engine* engine = new Engine;  // drawing may happen during static destruction
  return *engine;
}

int Clamp(int em) { return std::clamp(em, kMinEm, kMaxEm); }

// Adding 127 rounds to nearest. Coverage 0 returns under and 255 returns over exactly; black over
// white at 128 gives 32512 / 255 = 127.
uint8_t Blend(uint8_t under, uint8_t over, uint8_t coverage) {
  return static_cast<uint8_t>((over * coverage + under * (255 - coverage) + 127) / 255);
}

}  // namespace

int EmForLogicalHeight(int logicalHeight) {
  if (logicalHeight == 0) return kDefaultEm;
  // A negative height is the em size itself, so -11 means em 11; a positive one is a whole line's
  // cell. INT32_MIN is handled apart because its negation overflows an int.
  if (logicalHeight < 0) return Clamp(logicalHeight == INT32_MIN ? kMaxEm : -logicalHeight);
  return EmForCellHeight(logicalHeight);
}

int EmForCellHeight(int cellHeight) {
  if (cellHeight <= 0) return kDefaultEm;
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  // The cap bounds the number of cells_ entries however many heights are asked for.
  return TheEngine().EmForCell(std::min(cellHeight, 2 * kMaxEm));
}

int EmForBaseUnits(int unitX, int unitY) {
  // Finds the smallest em that reaches both units, or kMaxEm if none does. It calls the engine
  // directly, since the free Metrics would lock the same mutex again. Height is tested first
  // because it renders no glyphs.
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  for (int em = kMinEm; em <= kMaxEm; ++em) {
    if (TheEngine().Lines(em).height < unitY) continue;
    if (TheEngine().Metrics(em).averageWidth >= unitX) return em;
  }
  return kMaxEm;
}

FontMetrics Metrics(int em) {
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  return TheEngine().Metrics(Clamp(em));
}

int AdvanceOf(char32_t codepoint, int em) {
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  return TheEngine().Find(codepoint, Clamp(em)).advance;
}

namespace {
int Measure(const std::u32string& text, int em) {
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  int width = 0;
  // The same sum of advances that RenderText returns, so measured and drawn widths agree.
  for (char32_t c : text) width += TheEngine().Find(c, Clamp(em)).advance;
  return width;
}
}  // namespace

int MeasureWidth(std::string_view utf8, int em) { return Measure(DecodeUtf8(utf8), em); }
int MeasureWidth(std::u16string_view utf16, int em) { return Measure(DecodeUtf16(utf16), em); }

int RenderText(std::u32string_view codepoints, int x, int y, int em, const CoveragePlot& plot) {
  em = Clamp(em);
  Engine& engine = TheEngine();
  // Held while plot runs, so plot must not call back into functions here that take the lock.
  std::lock_guard<std::mutex> hold(engine.Lock());
  // y is the top of the line, not the baseline.
  const int baseline = y + engine.Metrics(em).ascent;
  int pen = x;
  for (char32_t c : codepoints) {
    const Glyph& g = engine.Find(c, em);
    const int gx = pen + g.left, gy = baseline - g.top;
    for (int row = 0; row < g.rows; ++row)
      for (int col = 0; col < g.width; ++col) {
        uint8_t a = g.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width) + static_cast<size_t>(col)];
        if (a != 0) plot(gx + col, gy + row, a);
      }
    pen += g.advance;
  }
  return pen - x;
}

namespace {
int DrawCodepoints(const PixelSurface& s, int x, int y, const std::u32string& text, int em, COLORREF colour) {
  if (s.pixels == nullptr || s.width <= 0 || s.height <= 0) return 0;
  const bool bgr = s.order == ChannelOrder::BGR || s.order == ChannelOrder::BGRA;
  const size_t step = (s.order == ChannelOrder::BGRA || s.order == ChannelOrder::RGBA) ? 4 : 3;
  // A stride shorter than one row of pixels would make rows overlap, so nothing is drawn.
  if (s.stride < static_cast<size_t>(s.width) * step) return 0;
  const uint8_t r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  return RenderText(text, x, y, em, [&](int px, int py, uint8_t a) {
    // Clipping is per pixel and comes before the casts to size_t, which would turn negatives into
    // huge offsets. Clipped text still counts in the returned width.
    if (px < 0 || py < 0 || px >= s.width || py >= s.height) return;
    uint8_t* p = s.pixels + static_cast<size_t>(py) * s.stride + static_cast<size_t>(px) * step;
    // Only three channels are blended; the fourth byte of a four-byte pixel keeps its value.
    p[0] = Blend(p[0], bgr ? b : r, a);
    p[1] = Blend(p[1], g, a);
    p[2] = Blend(p[2], bgr ? r : b, a);
  });
}
}  // namespace

int DrawText(const PixelSurface& surface, int x, int y, std::string_view utf8, int em, COLORREF colour) {
  return DrawCodepoints(surface, x, y, DecodeUtf8(utf8), em, colour);
}

int DrawText(const PixelSurface& surface, int x, int y, std::u16string_view utf16, int em, COLORREF colour) {
  return DrawCodepoints(surface, x, y, DecodeUtf16(utf16), em, colour);
}

std::u32string DecodeUtf8(std::string_view s) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};  // shortest form of each length
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // extra bytes.
    char32_t cp = extra <= 0 ? c : static_cast<char32_t>(c & (0x3F >> extra));
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    // !ok must be tested first, as extra can be -1 and would index outside kLeast. C0 80 decodes
    // to 0, below 0x80, and is refused as overlong.
    if (!ok || cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Resumes at the very next byte, so E2 82 41 gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::u32string DecodeUtf16(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    // A high surrogate joins only with a low one right after it; either kind alone becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::string FontFile() {
  std::lock_guard<std::mutex> hold(TheEngine().Lock());
  return TheEngine().File();
}

}  // namespace qel::text
