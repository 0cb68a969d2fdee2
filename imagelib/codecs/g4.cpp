// CCITT Group 4 codec. Lines are coded with the two-dimensional modes only against the line
// above (all white for the first), and the data ends with EOFB.
//
// Changing-element arrays: entry 0 is -1 (the imaginary white pixel before the line), then the
// positions where the colour changes, in increasing order, then three copies of the width.
// Entry i >= 1 with i odd starts a black run, i even a white run.
#include "imagelib/codecs/g4.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "imagelib/codecs/g4tables.h"
#include "imagelib/imgerror.h"

namespace {

constexpr const char* kNoInputMemory = "\nNo memory allocated for input data!\n";
constexpr const char* kNoOutputMemory = "\nNo memory allocated for decompressed data!\n";
constexpr const char* kNoCodedMemory = "\nMemory allocation error for compressed output data.\n";

thread_local uint64_t g_bytesRead = 0;  // of the last decode on this thread

// Room past the last changing element: three end marks and the eight slots that one table
// look-up writes at once.
constexpr int32_t kElementSlack = 32;

// Replaces both changing-element arrays with ones of `need` elements, or keeps both and says false
// without memory.
bool NewElementArrays(size_t need, std::unique_ptr<int32_t[]>& first, std::unique_ptr<int32_t[]>& second) {
  std::unique_ptr<int32_t[]> a(new (std::nothrow) int32_t[need]);
  std::unique_ptr<int32_t[]> b(new (std::nothrow) int32_t[need]);
  if (!a || !b) return false;
  first = std::move(a);
  second = std::move(b);
  return true;
}

bool CodableGeometry(int32_t width, int32_t height) { return width > 0 && width % 8 == 0 && height > 0; }

// The two changing-element arrays of this thread, kept between calls: for strips of a row or
// two, allocating them was most of the decode's time. Each thread has its own, so calls on
// different threads never share them.
class ElementArrays {
 public:
  // Both arrays for a line of width pixels, or false without memory.
  bool Reserve(int32_t width) {
    const size_t need = static_cast<size_t>(width) + kElementSlack;
    if (need <= capacity_) return true;
    if (!NewElementArrays(need, first_, second_)) return false;
    capacity_ = need;
    return true;
  }
  int32_t* First() { return first_.get(); }
  int32_t* Second() { return second_.get(); }
  // Arrays for lines wider than any real page are not kept: one hostile width must not hold on
  // to gigabytes for the rest of the thread's life.
  void Trim() {
    if (capacity_ <= kKeptElements) return;
    first_.reset();
    second_.reset();
    capacity_ = 0;
  }

 private:
  static constexpr size_t kKeptElements = size_t{1} << 18;
  std::unique_ptr<int32_t[]> first_, second_;
  size_t capacity_ = 0;
};

ElementArrays& ThreadElements() {
  thread_local ElementArrays arrays;
  return arrays;
}

// Trims the thread's arrays when a call ends, whichever way it ends.
struct TrimOnExit {
  ElementArrays& arrays;
  ~TrimOnExit() { arrays.Trim(); }
};

void SetAllWhite(int32_t* e, int32_t width) {
  e[0] = -1;
  e[1] = e[2] = e[3] = width;
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Run filling.

// Sets (black) or clears n pixels of the line from pixel x: partial bytes at both ends, whole
// bytes between. The one place that writes decoded pixels; false when the run leaves the line.
inline bool g4_fill_run(uint8_t* line, int32_t width, int32_t x, int32_t n, bool black) {
  if (n == 0) return true;
  if (n < 0 || x < 0 || x > width - n) return false;
  const int32_t end = x + n;
  const int32_t first = x >> 3;
  const int32_t last = (end - 1) >> 3;
  const uint8_t headMask = static_cast<uint8_t>(0xFFu >> (x & 7));
  const uint8_t tailMask = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (first == last) {
    const uint8_t m = headMask & tailMask;
    line[first] = black ? (line[first] | m) : (line[first] & static_cast<uint8_t>(~m));
    return true;
  }
  line[first] = black ? (line[first] | headMask) : (line[first] & static_cast<uint8_t>(~headMask));
  const int32_t whole = last - first - 1;
  const uint8_t fill = black ? 0xFF : 0x00;
  if (whole <= 8) {
    for (int32_t i = 1; i <= whole; ++i) line[first + i] = fill;
  } else {
    std::memset(line + first + 1, fill, static_cast<size_t>(whole));
  }
  line[last] = black ? (line[last] | tailMask) : (line[last] & static_cast<uint8_t>(~tailMask));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Decoder.

struct BitReader {
  const uint8_t* start;
  const uint8_t* p;
  const uint8_t* end;
  uint64_t acc = 0;  // the next bits, most significant first; zero past the input
  int32_t n = 0;     // bits of acc that are input

  // Tops acc up to at least 56 bits while input lasts. The wide load runs only with 8 bytes at
  // hand, so no byte at or past the end is ever read.
  inline void Refill() {
    if (end - p >= 8) {
      acc |= LoadBigEndian64(p) >> n;
      p += (63 - n) >> 3;
      n |= 56;
      return;
    }
    while (n <= 56 && p < end) {
      acc |= static_cast<uint64_t>(*p++) << (56 - n);
      n += 8;
    }
  }
  inline void Consume(int32_t bits) {
    acc <<= bits;
    n -= bits;
  }
  uint64_t BitsConsumed() const { return static_cast<uint64_t>(p - start) * 8 - static_cast<uint64_t>(n); }
};

constexpr uint64_t kEofb = 0x001001;  // two EOL codes, 24 bits

// Reads one run of a colour: make-up codes summed until a terminating code. The sum is checked
// against `limit` (the pixels left in the line) after every code. -1 for damaged data.
inline int32_t g4_read_run(BitReader& br, const G4RunEntry* primary, const G4RunEntry* secondary, int32_t limit) {
  int32_t sum = 0;
  for (;;) {
    if (br.n < 16) br.Refill();
    const uint64_t acc = br.acc;
    G4RunEntry e = primary[acc >> 56];
    if (e.kind != kG4RunCode) {
      if (e.kind != kG4RunSub) return -1;
      e = secondary[e.value + ((acc << 8) >> (64 - e.bits))];
      if (e.kind != kG4RunCode) return -1;
    }
    if (e.bits > br.n) return -1;
    br.Consume(e.bits);
    sum += e.value;
    if (sum > limit) return -1;
    if (e.value < 64) return sum;
  }
}

enum class LineResult { Done, Eofb, Damaged };

// Seven zero bits: EOFB or damage.
inline LineResult g4_read_eofb(BitReader& br) {
  if (br.n < 24 || (br.acc >> 40) != kEofb) return LineResult::Damaged;
  br.Consume(24);
  return LineResult::Eofb;
}

struct DecodeLineState {
  const int32_t* ref;
  int32_t* out;  // next free entry of the coding line
  int32_t a0 = 0;
  // The last element recorded on this line is out[-1] (the -1 in entry 0 before the first):
  // read from there, it needs no register of its own in the mode loop.
  int32_t Last() const { return out[-1]; }
  // Index of b1 in ref. Its parity also holds a0's colour (odd while a0 is white), so the mode
  // loop keeps no colour of its own: elements of a colour sit at indexes of one parity.
  int32_t jb = 1;
  bool Black() const { return (jb & 1) == 0; }
};

// Moves b1 to its place: the first reference element right of a0 of the colour opposite a0's.
// It never lies more than one element back (a0 only moves right); the vertical mode, which
// changes the colour, has already stepped that one back.
inline void g4_next_b1(DecodeLineState& s) {
  while (s.ref[s.jb] <= s.a0) s.jb += 2;
}

// The modes only record changing elements: the line's pixels are painted from them once it is
// complete, so the mode loop carries no pixel writes.
inline bool g4_vertical_mode(DecodeLineState& s, int32_t d, int32_t width) {
  const int32_t a1 = s.ref[s.jb] + d;
  if (a1 > width || a1 < s.a0 || a1 == s.Last()) return false;
  if (a1 < width) {
    *s.out++ = a1;
  }
  s.a0 = a1;
  --s.jb;  // the colour changes: b1 is now of the other parity, never more than one back
  return true;
}

inline bool g4_pass_mode(DecodeLineState& s, int32_t width) {
  // A pass needs a b2 inside the line: with b1 already at the line's end there is none (libtiff
  // then passes beyond the line and calls it damage).
  if (s.ref[s.jb] >= width) return false;
  // b2 lies right of a0 and at most at the width (the reference line ends in width marks).
  s.a0 = s.ref[s.jb + 1];
  return true;
}

// Both runs of a horizontal code when both are terminating codes within the next
// kPairBits bits, by those bits; bits 0 where they are not. Dithered and halftone pictures
// are mostly such pairs, and one look-up then takes the place of two.
constexpr int kPairBits = 10;
struct RunPair {
  uint8_t run1, run2, bits;
};
using RunPairs = std::array<RunPair, size_t{1} << kPairBits>;

RunPairs MakeRunPairs(const G4RunEntry* first, const G4RunEntry* second) {
  RunPairs pairs{};
  for (uint32_t i = 0; i < pairs.size(); ++i) {
    // A code's primary entry depends on its own bits only: the unknown bits after the
    // kPairBits may be taken as zeros wherever the code fits.
    const G4RunEntry e1 = first[(i << 8 >> kPairBits) & 0xFF];
    if (e1.kind != kG4RunCode || e1.value >= 64 || e1.bits > kPairBits) continue;
    const uint32_t rest = (i << e1.bits) & ((1u << kPairBits) - 1);
    const G4RunEntry e2 = second[(rest << 8 >> kPairBits) & 0xFF];
    if (e2.kind != kG4RunCode || e2.value >= 64 || e1.bits + e2.bits > kPairBits) continue;
    pairs[i] = {static_cast<uint8_t>(e1.value), static_cast<uint8_t>(e2.value),
                static_cast<uint8_t>(e1.bits + e2.bits)};
  }
  return pairs;
}

const RunPairs kWhiteFirstPairs = MakeRunPairs(g4WhiteRuns, g4BlackRuns);
const RunPairs kBlackFirstPairs = MakeRunPairs(g4BlackRuns, g4WhiteRuns);

inline bool g4_horizontal_mode(DecodeLineState& s, BitReader& br, int32_t width) {
  if (br.n < kPairBits) br.Refill();
  const RunPair pair = (s.Black() ? kBlackFirstPairs : kWhiteFirstPairs)[br.acc >> (64 - kPairBits)];
  if (pair.bits != 0 && pair.bits <= br.n) {
    const int32_t a1 = s.a0 + pair.run1;
    const int32_t a2 = a1 + pair.run2;
    // Only a pair that decodes cleanly is taken here; the run-by-run reading below says how
    // any other is damaged.
    if (a2 <= width && a1 != s.Last() && (a1 == width || pair.run2 != 0)) {
      br.Consume(pair.bits);
      if (a1 < width) *s.out++ = a1;
      if (a2 < width) *s.out++ = a2;
      s.a0 = a2;
      return true;
    }
  }
  const G4RunEntry* firstTable = s.Black() ? g4BlackRuns : g4WhiteRuns;
  const G4RunEntry* firstSub = s.Black() ? g4BlackRunsSub : g4WhiteRunsSub;
  const G4RunEntry* secondTable = s.Black() ? g4WhiteRuns : g4BlackRuns;
  const G4RunEntry* secondSub = s.Black() ? g4WhiteRunsSub : g4BlackRunsSub;
  const int32_t run1 = g4_read_run(br, firstTable, firstSub, width - s.a0);
  if (run1 < 0) return false;
  const int32_t a1 = s.a0 + run1;
  if (a1 == s.Last()) return false;
  if (a1 < width) {
    *s.out++ = a1;
  }
  const int32_t run2 = g4_read_run(br, secondTable, secondSub, width - a1);
  if (run2 < 0) return false;
  const int32_t a2 = a1 + run2;
  if (a2 == s.Last()) return false;
  if (a2 < width) {
    *s.out++ = a2;
  }
  s.a0 = a2;
  return true;
}

// Paints the black runs of a cleared line: each odd-numbered changing element starts one, which
// ends at the next element or at the line's end. Elements are increasing and below the width.
// Lines with many short runs (dithering, halftones) are painted another way: each element flips
// one bit, and a running exclusive-or along the line turns the flips into colours, 64 pixels a
// step, whatever the number of runs.
inline void g4_paint_line(uint8_t* line, int32_t width, const int32_t* first, const int32_t* end) {
  const int64_t elements = end - first;
  if (elements * 32 <= width) {
    for (const int32_t* e = first; e < end; e += 2) {
      const int32_t x1 = e + 1 < end ? e[1] : width;
      g4_fill_run(line, width, e[0], x1 - e[0], true);
    }
    return;
  }
  for (const int32_t* e = first; e < end; ++e) line[*e >> 3] ^= static_cast<uint8_t>(0x80u >> (*e & 7));
  const int32_t bytes = (width + 7) / 8;
  uint64_t carry = 0;  // all ones while the colour reaching the next pixel is black
  int32_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v = LoadBigEndian64(line + i);
    v ^= v >> 1;
    v ^= v >> 2;
    v ^= v >> 4;
    v ^= v >> 8;
    v ^= v >> 16;
    v ^= v >> 32;
    v ^= carry;
    carry = 0 - (v & 1);
    v = __builtin_bswap64(v);
    std::memcpy(line + i, &v, 8);
  }
  for (; i < bytes; ++i) {
    uint32_t v = line[i];
    v ^= v >> 1;
    v ^= v >> 2;
    v ^= v >> 4;
    v ^= static_cast<uint32_t>(carry) & 0xFF;
    carry = 0 - static_cast<uint64_t>(v & 1);
    line[i] = static_cast<uint8_t>(v);
  }
  // A black run that reaches the end of a line whose width is not a multiple of 8 carried its
  // colour into the bits past the width: they stay clear.
  if (width & 7) line[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
}

// Decodes one line of any positive width into `line` ((width + 7) / 8 bytes, cleared first; bits
// past the width stay clear) and its changing elements into cur. An EOFB at the start of the line
// leaves the line as it was.
LineResult g4_decode_line(BitReader& reader, const int32_t* ref, int32_t* cur, int32_t width, uint8_t* line) {
  // The reader is worked on as a local copy: through the reference, every element stored would
  // make the compiler load the reader's fields again (an int32_t store may alias them).
  BitReader br = reader;
  auto finish = [&](LineResult r) {
    reader = br;
    return r;
  };
  if (br.n < 32) br.Refill();
  if ((br.acc >> 57) == 0) return finish(g4_read_eofb(br));
  std::memset(line, 0, static_cast<size_t>((width + 7) / 8));
  DecodeLineState s;
  s.ref = ref;
  cur[0] = -1;
  s.out = cur + 1;
  while (s.a0 < width) {
    if (br.n < 32) br.Refill();
    const uint64_t acc = br.acc;
    bool ok;
    if (static_cast<int64_t>(acc) < 0) {  // V0, the most frequent code
      br.Consume(1);
      ok = g4_vertical_mode(s, 0, width);
    } else if ((acc >> 62) == 1) {  // 010 VL1 and 011 VR1, next in frequency, without the table
      br.Consume(3);
      ok = g4_vertical_mode(s, static_cast<int32_t>((acc >> 60) & 2) - 1, width);
    } else {
      // g4_read_mode
      const uint8_t entry = g4ModeTable[acc >> 57];
      const int32_t kind = entry >> 4;
      const int32_t bits = entry & 15;
      if (kind == kG4ModeZeros) return finish(g4_read_eofb(br));
      if (kind == kG4ModeInvalid || bits > br.n) return finish(LineResult::Damaged);
      br.Consume(bits);
      if (kind <= kG4ModeVR3) {
        ok = g4_vertical_mode(s, kind - kG4ModeV0, width);
      } else if (kind == kG4ModePass) {
        ok = g4_pass_mode(s, width);
      } else {
        ok = g4_horizontal_mode(s, br, width);
      }
    }
    if (!ok) {
      g4_paint_line(line, width, cur + 1, s.out);  // what was decoded before the damage
      return finish(LineResult::Damaged);
    }
    if (s.a0 < width) g4_next_b1(s);
  }
  s.out[0] = s.out[1] = s.out[2] = width;
  g4_paint_line(line, width, cur + 1, s.out);
  return finish(LineResult::Done);
}

uint64_t g4_decode_image(BitReader& br, int32_t width, int32_t height, uint8_t* output) {
  ElementArrays& arrays = ThreadElements();
  const TrimOnExit trim{arrays};
  if (!arrays.Reserve(width)) return 0;
  int32_t* ref = arrays.First();
  int32_t* cur = arrays.Second();
  SetAllWhite(ref, width);
  const uint64_t rowBytes = static_cast<uint64_t>(width / 8);
  for (int32_t r = 0; r < height; ++r) {
    const LineResult res = g4_decode_line(br, ref, cur, width, output + rowBytes * static_cast<uint64_t>(r));
    if (res == LineResult::Damaged) return 0;
    if (res == LineResult::Eofb) return rowBytes * static_cast<uint64_t>(height);
    std::swap(ref, cur);
  }
  // All lines are done; an EOFB that follows belongs to this data.
  if (br.n < 32) br.Refill();
  if (br.n >= 24 && (br.acc >> 40) == kEofb) br.Consume(24);
  return rowBytes * static_cast<uint64_t>(height);
}

// ---------------------------------------------------------------------------------------------
// Encoder.

struct BitWriter {
  uint8_t* p;
  uint8_t* end;
  uint8_t* start;
  uint64_t acc = 0;  // pending bits in the low n bits (higher bits are stale)
  int32_t n = 0;
  bool full = false;  // the output would pass its capacity

  inline void Put(uint32_t code, int32_t bits) {
    acc = (acc << bits) | code;
    n += bits;
    if (n >= 32) Spill();
  }
  inline void Put(const G4Code& c) { Put(c.code, c.bits); }
  inline void Spill() {
    n -= 32;
    const uint32_t w = static_cast<uint32_t>(acc >> n);
    if (end - p >= 4) {
      const uint32_t be = __builtin_bswap32(w);
      std::memcpy(p, &be, 4);
      p += 4;
    } else {
      for (int i = 3; i >= 0; --i) PutByte(static_cast<uint8_t>(w >> (8 * i)));
    }
  }
  inline void PutByte(uint8_t b) {
    if (p < end) {
      *p++ = b;
    } else {
      full = true;
    }
  }
};

// g4_put_code: a code of T.6 or T.4 as its bit pattern.
inline void g4_put_code(BitWriter& w, uint32_t code, int32_t bits) { w.Put(code, bits); }

inline void g4_put_pass(BitWriter& w) { g4_put_code(w, 0x1, 4); }  // 0001

// Vertical codes by a1 - b1 + 3: VL3 .. VR3.
constexpr G4Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7}};

inline void vertical_mode_c(BitWriter& w, int32_t d) { w.Put(kVertical[d + 3]); }

inline void g4_put_run(BitWriter& w, int32_t n, const G4Code* term, const G4Code* makeup) {
  while (n >= 2560) {
    w.Put(makeup[40]);
    n -= 2560;
  }
  if (n >= 64) {
    w.Put(makeup[n >> 6]);
    n &= 63;
  }
  w.Put(term[n]);
}

inline void g4_put_horizontal(BitWriter& w, int32_t run1, int32_t run2, bool black) {
  g4_put_code(w, 0x1, 3);  // 001
  if (black) {
    g4_put_run(w, run1, g4BlackTerm, g4BlackMakeup);
    g4_put_run(w, run2, g4WhiteTerm, g4WhiteMakeup);
  } else {
    g4_put_run(w, run1, g4WhiteTerm, g4WhiteMakeup);
    g4_put_run(w, run2, g4BlackTerm, g4BlackMakeup);
  }
}

// The changing elements of one row, one table look-up per byte that holds a change; uniform
// stretches are skipped eight bytes at a time.
void g4_changing_elements(const uint8_t* row, int32_t rowBytes, int32_t* e) {
  e[0] = -1;
  int32_t* out = e + 1;
  uint8_t flip = 0;  // 0xFF after a black pixel
  int32_t i = 0;
  while (i < rowBytes) {
    if (row[i] == flip) {
      const uint64_t same = flip ? ~uint64_t{0} : 0;
      ++i;
      while (i + 8 <= rowBytes && Load64(row + i) == same) i += 8;
      while (i < rowBytes && row[i] == flip) ++i;
      continue;
    }
    const uint8_t v = static_cast<uint8_t>(row[i] ^ flip);
    const uint8_t* pos = g4ChangePos[v];
    const int32_t base = i * 8;
    for (int k = 0; k < 8; ++k) out[k] = base + pos[k];
    out += g4ChangeCount[v];
    flip = (row[i] & 1) ? 0xFF : 0x00;
    ++i;
  }
  const int32_t width = rowBytes * 8;
  out[0] = out[1] = out[2] = width;
}

void g4_encode_line(BitWriter& w, const int32_t* ref, const int32_t* cur, int32_t width) {
  int32_t a0 = -1;
  int32_t ic = 1;  // index of a1 in cur; odd while a0 is white
  int32_t jb = 1;  // index of b1 in ref, same parity as ic
  for (;;) {
    const int32_t a1 = cur[ic];
    const int32_t b1 = ref[jb];
    const int32_t b2 = ref[jb + 1];
    if (b2 < a1) {
      g4_put_pass(w);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      vertical_mode_c(w, a1 - b1);
      a0 = a1;
      ++ic;
    } else {
      const int32_t a2 = cur[ic + 1];
      g4_put_horizontal(w, a1 - (a0 < 0 ? 0 : a0), a2 - a1, (ic & 1) == 0);
      a0 = a2;
      ic += 2;
    }
    if (a0 >= width) break;
    if (((jb ^ ic) & 1) != 0) --jb;
    while (ref[jb] <= a0) jb += 2;
  }
}

// Clears the bits after the last code up to the byte boundary and writes what is pending.
uint64_t g4_flush_bits(BitWriter& w) {
  while (w.n >= 8) {
    w.n -= 8;
    w.PutByte(static_cast<uint8_t>(w.acc >> w.n));
  }
  if (w.n > 0) {
    w.PutByte(static_cast<uint8_t>(w.acc << (8 - w.n)));
    w.n = 0;
  }
  return w.full ? 0 : static_cast<uint64_t>(w.p - w.start);
}

}  // namespace

uint64_t g4_decode(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                   uint64_t* outputLength) {
  if (outputLength) *outputLength = 0;
  g_bytesRead = 0;
  if (!input) {
    image_write_text(ImageTextStream::Out, kNoInputMemory);
    return 0;
  }
  if (!output) {
    image_write_text(ImageTextStream::Out, kNoOutputMemory);
    return 0;
  }
  if (!CodableGeometry(width, height)) return 0;
  BitReader br{input, input, input + inputLength};
  const uint64_t length = g4_decode_image(br, width, height, output);
  g_bytesRead = (br.BitsConsumed() + 7) / 8;
  if (outputLength) *outputLength = length;
  return length;
}

uint64_t g4_encode_into(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                        uint64_t outputCapacity, uint64_t* outputLength) {
  if (outputLength) *outputLength = 0;
  if (!input) {
    image_write_text(ImageTextStream::Out, kNoInputMemory);
    return 0;
  }
  if (!output) {
    image_write_text(ImageTextStream::Out, kNoCodedMemory);
    return 0;
  }
  if (!CodableGeometry(width, height)) return 0;
  const int32_t rowBytes = width / 8;
  if (inputLength / static_cast<uint64_t>(rowBytes) < static_cast<uint64_t>(height)) return 0;
  ElementArrays& arrays = ThreadElements();
  const TrimOnExit trim{arrays};
  if (!arrays.Reserve(width)) return 0;
  int32_t* ref = arrays.First();
  int32_t* cur = arrays.Second();
  SetAllWhite(ref, width);
  BitWriter w{output, output + outputCapacity, output};
  for (int32_t r = 0; r < height; ++r) {
    g4_changing_elements(input + static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(r), rowBytes, cur);
    g4_encode_line(w, ref, cur, width);
    if (w.full) return 0;
    std::swap(ref, cur);
  }
  g4_put_code(w, 0x001, 12);
  g4_put_code(w, 0x001, 12);
  const uint64_t length = g4_flush_bits(w);
  if (outputLength) *outputLength = length;
  return length;
}

uint64_t g4_encode(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                   uint64_t* outputLength) {
  if (outputLength) *outputLength = 0;
  const uint64_t capacity =
      CodableGeometry(width, height) ? 6 * static_cast<uint64_t>(width / 8) * static_cast<uint64_t>(height) : 0;
  return g4_encode_into(input, inputLength, width, height, output, capacity, outputLength);
}

uint64_t g4_encode_bound(int32_t width, int32_t height) {
  if (!CodableGeometry(width, height)) return 0;
  // Every mode moves a0 right by at least one position and costs at most 7 bits per position
  // moved (a0 starts at -1); a line ending in a horizontal mode with an empty second run costs
  // a few bits more. Then EOFB and the fill.
  const unsigned __int128 lineBits = 7 * (static_cast<unsigned __int128>(width) + 1) + 32;
  const unsigned __int128 bits = lineBits * static_cast<unsigned __int128>(height) + 24 + 7;
  const unsigned __int128 bytes = bits / 8;
  if (bytes > (static_cast<unsigned __int128>(1) << 62)) return 0;
  return static_cast<uint64_t>(bytes);
}

uint64_t g4_bytes_read() { return g_bytesRead; }

bool G4LineDecoder::Reserve(int32_t width, uint64_t maxInput) {
  stopped_ = true;
  width_ = 0;
  if (width <= 0) return false;
  // A line's elements increase and lie below the width; each mode that records one consumes
  // input bits up to the 1 bit its code holds, so they also number at most the stream's bits.
  const uint64_t elements = maxInput < static_cast<uint64_t>(width) / 8 ? maxInput * 8 : static_cast<uint64_t>(width);
  const size_t need = static_cast<size_t>(elements) + kElementSlack;
  if (!NewElementArrays(need, ref_, cur_)) return false;
  width_ = width;
  maxInput_ = maxInput;
  return true;
}

void G4LineDecoder::Start(const uint8_t* input, uint64_t inputLength) {
  start_ = p_ = input;
  end_ = input ? input + inputLength : nullptr;
  acc_ = 0;
  n_ = 0;
  stopped_ = !input || width_ <= 0 || inputLength > maxInput_;
  if (!stopped_) SetAllWhite(ref_.get(), width_);
}

int32_t G4LineDecoder::Decode(uint8_t* row, int64_t stride, int32_t lines) {
  if (stopped_ || !row) return 0;
  BitReader br{start_, p_, end_, acc_, n_};
  int32_t done = 0;
  while (done < lines) {
    if (g4_decode_line(br, ref_.get(), cur_.get(), width_, row) != LineResult::Done) {
      stopped_ = true;
      break;
    }
    std::swap(ref_, cur_);
    if (++done < lines) row += stride;  // never a pointer past the last row
  }
  p_ = br.p;
  acc_ = br.acc;
  n_ = br.n;
  return done;
}
