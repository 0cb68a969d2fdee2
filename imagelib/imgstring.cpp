/*
 * Implements a reference-counted string with copy-on-write, plus an array and a linked list of
 * such strings. An ImgString points at its characters, and a header directly before them carries
 * capacity, owner count and length. Copying shares the block; the changing methods get a private
 * one through Reserve or Unshare before they write, then set the length. Strings without text can
 * share one static block whose characters are never written. When a block cannot be allocated, the
 * string keeps its old text. The owner counts are plain integers changed without a lock.
 */
#include "imagelib/imgstring.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <string>

namespace {

// The three integers that stand directly before a block's characters.
struct BlockHeader {
  // Counts the bytes for characters including the terminator, but not the header.
  int32_t capacity;
  int32_t refs;
  // -1 means not known yet; GetLength then measures the text and stores the result.
  int32_t length;
};
static_assert(sizeof(BlockHeader) == 12);

struct EmptyBlock {
  BlockHeader header;
  char text[4];
};
static_assert(offsetof(EmptyBlock, text) == sizeof(BlockHeader));

// Static storage, constant-initialised: it exists before any string of any file is built and
// is never freed, so a string that outlives the last init object still points at valid memory.
EmptyBlock g_empty = {{1, 0, 0}, {0, 0, 0, 0}};
int32_t g_initCount = 0;
int32_t g_failAllocations = 0;

// Keeps block sizes (capacity + header) representable as a positive 32-bit count.
constexpr int64_t kMaxCapacity = 0x7FFFFFFF - 64;

// Valid just for the start of a block from AllocBlock or of the empty block; for another address
// it would read 12 bytes of foreign memory.
inline BlockHeader* Header(const char* text) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(text) - sizeof(BlockHeader));
}
inline bool IsEmptyBlock(const char* text) { return text == g_empty.text; }
// The empty block counts as shared whatever its owner count, so that no method writes text into
// it.
inline bool IsShared(const char* text) { return IsEmptyBlock(text) || Header(text)->refs > 1; }

// True when p points into the block whose characters start at text.
inline bool InsideBlock(const char* text, const char* p) {
  if (!p) return false;
  auto begin = reinterpret_cast<uintptr_t>(text);
  auto end = begin + static_cast<uintptr_t>(Header(text)->capacity);
  auto q = reinterpret_cast<uintptr_t>(p);
  return q >= begin && q < end;
}

// A private copy of n source bytes when they lie inside the string's own block (which the
// operation may move or free); otherwise the source itself.
class SourceGuard {
 public:
  SourceGuard(const char* own, const char* src, int32_t n) : m_src(src) {
    if (src && n > 0 && InsideBlock(own, src)) {
      m_copy = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
      if (m_copy) std::memcpy(m_copy, src, static_cast<size_t>(n));
      // After a failed copy this is null, so callers test failed() before they use get().
      m_src = m_copy;
      m_failed = m_copy == nullptr;
    }
  }
  ~SourceGuard() { std::free(m_copy); }
  SourceGuard(const SourceGuard&) = delete;
  SourceGuard& operator=(const SourceGuard&) = delete;
  const char* get() const { return m_src; }
  bool failed() const { return m_failed; }

 private:
  const char* m_src;
  char* m_copy = nullptr;
  bool m_failed = false;
};

// A longer text is cut to kMaxCapacity, which together with a terminator is one byte too many, so
// the size checks in the callers refuse it.
int32_t CStrLen(const char* s) {
  if (!s) return 0;
  size_t n = std::strlen(s);
  return n > static_cast<size_t>(kMaxCapacity) ? static_cast<int32_t>(kMaxCapacity) : static_cast<int32_t>(n);
}

// strchr also finds the terminator, so a zero character is ruled out first; a zero byte in the
// text is never a delimiter.
inline bool IsDelimiter(const char* delimiters, char c) {
  return c != '\0' && delimiters && std::strchr(delimiters, c) != nullptr;
}

}  // namespace

void ImgStringFailNextAllocations(int32_t count) { g_failAllocations = count > 0 ? count : 0; }

// ---- ImgStringInit --------------------------------------------------------------------------

ImgStringInit::ImgStringInit() {
  // The first live object holds one owner count on the empty block, and the last one gives it
  // back.
  if (g_initCount++ == 0) g_empty.header.refs += 1;
}

ImgStringInit::~ImgStringInit() {
  if (--g_initCount == 0) g_empty.header.refs -= 1;
}

int32_t ImgStringInit::LiveCount() { return g_initCount; }

// ---- blocks ---------------------------------------------------------------------------------

char* ImgString::AllocBlock(int32_t n) {
  if (n < 1 || n > kMaxCapacity) return nullptr;
  // Forced failures are used up here one per request, after the range check, so a refused size
  // does not consume one.
  if (g_failAllocations > 0) {
    --g_failAllocations;
    return nullptr;
  }
  void* raw = std::malloc(sizeof(BlockHeader) + static_cast<size_t>(n));
  if (!raw) return nullptr;
  auto* h = static_cast<BlockHeader*>(raw);
  h->capacity = n;
  h->refs = 1;
  h->length = 0;
  char* text = static_cast<char*>(raw) + sizeof(BlockHeader);
  text[0] = '\0';
  return text;
}

// Leaves m_text pointing at the released block: the caller must set it again at once, unless the
// string is being destroyed.
void ImgString::ReleaseBlock() {
  BlockHeader* h = Header(m_text);
  h->refs -= 1;
  if (h->refs <= 0 && !IsEmptyBlock(m_text)) std::free(h);
}

// Does not release what m_text held before, so a string in use must call ReleaseBlock first.
void ImgString::ShareEmpty() {
  m_text = g_empty.text;
  g_empty.header.refs += 1;
}

int32_t ImgString::EmptyBlockRefCount() { return g_empty.header.refs; }
int32_t ImgString::GetRefCount() const { return Header(m_text)->refs; }
int32_t ImgString::GetCapacity() const { return Header(m_text)->capacity; }

int32_t ImgString::GetLength() const {
  BlockHeader* h = Header(m_text);
  if (h->length < 0) h->length = static_cast<int32_t>(strnlen(m_text, static_cast<size_t>(h->capacity)));
  return h->length;
}

// Gives the string its own block before a write in place. On failure the string still shares its
// old text, and the caller must not write.
bool ImgString::Unshare() {
  if (!IsShared(m_text)) return true;
  const int32_t len = GetLength();
  char* block = AllocBlock(len + 1);
  if (!block) return false;
  std::memcpy(block, m_text, static_cast<size_t>(len) + 1);
  Header(block)->length = len;
  ReleaseBlock();
  m_text = block;
  return true;
}

void ImgString::MakeUnique() { Unshare(); }

bool ImgString::Reserve(int32_t n, bool keep) {
  if (n < 0) n = 0;
  const int64_t need = static_cast<int64_t>(n) + 1;
  if (need > kMaxCapacity) return false;
  BlockHeader* old = Header(m_text);
  if (!IsShared(m_text) && old->capacity >= need) return true;
  // Doubling keeps repeated appends cheap: capacity 10 and n = 12 need 13 bytes and get 20, while
  // the empty block with n = 5 gets 7. The new block is never smaller than the old one, which the
  // copy below needs when Replace shortens a shared text.
  int64_t cap = std::max<int64_t>(2 * static_cast<int64_t>(old->capacity), need + 1);
  if (cap > kMaxCapacity) cap = kMaxCapacity;
  char* block = AllocBlock(static_cast<int32_t>(cap));
  if (!block) return false;
  if (keep) {
    const int32_t len = GetLength();
    std::memcpy(block, m_text, static_cast<size_t>(len) + 1);
    Header(block)->length = len;
  } else {
    // The old text is not carried over; the caller must write the characters and the length.
    Header(block)->length = -1;
  }
  ReleaseBlock();
  m_text = block;
  return true;
}

bool ImgString::SetText(const char* text, int32_t n) {
  if (!text) n = 0;
  if (n < 0) n = CStrLen(text);
  // Must come before Reserve, which can free the block that text points into.
  SourceGuard src(m_text, text, n);
  if (src.failed() || !Reserve(n, false)) return false;
  if (n > 0) std::memmove(m_text, src.get(), static_cast<size_t>(n));
  m_text[n] = '\0';
  Header(m_text)->length = n;
  return true;
}

// ---- construction and assignment ------------------------------------------------------------

ImgString::ImgString() { ShareEmpty(); }

ImgString::ImgString(const char* text) {
  ShareEmpty();
  if (text && *text) SetText(text, -1);
}

ImgString::ImgString(const ImgString& other) : ImgObject(), m_text(other.m_text) { Header(m_text)->refs += 1; }

ImgString::~ImgString() { ReleaseBlock(); }

ImgString& ImgString::operator=(const ImgString& other) {
  if (m_text == other.m_text) return *this;
  Header(other.m_text)->refs += 1;
  ReleaseBlock();
  m_text = other.m_text;
  return *this;
}

ImgString& ImgString::operator=(const char* text) {
  // Covers a string assigned its own characters; a pointer further into the block is handled by
  // the guard in SetText.
  if (text == m_text) return *this;
  if (!text || !*text) {
    Empty();
    return *this;
  }
  SetText(text, -1);
  return *this;
}

void ImgString::CopyFrom(const ImgString& other) {
  // Two strings that already share a block go on sharing it; otherwise the characters are copied.
  if (m_text == other.m_text) return;
  SetText(other.m_text, other.GetLength());
}

char ImgString::GetAt(int32_t index) const { return index >= 0 && index < GetLength() ? m_text[index] : '\0'; }

bool ImgString::operator==(const ImgString& other) const {
  if (m_text == other.m_text) return true;
  const int32_t len = GetLength();
  return len == other.GetLength() && std::memcmp(m_text, other.m_text, static_cast<size_t>(len)) == 0;
}

bool ImgString::operator==(const char* text) const {
  const int32_t len = GetLength();
  if (!text) return len == 0;
  return std::strlen(text) == static_cast<size_t>(len) && std::memcmp(m_text, text, static_cast<size_t>(len)) == 0;
}

// ---- reading --------------------------------------------------------------------------------

bool ImgString::Mid(ImgString& out, int32_t start, int32_t count) const {
  const int32_t len = GetLength();
  // start may equal the length, which yields an empty text. A range past the end is refused, not
  // shortened: in "abcdef" start 2 and count 3 give "cde", start 4 and count 3 give false.
  if (start < 0 || start > len) return false;
  if (count < 0) count = len - start;
  if (static_cast<int64_t>(start) + count > len) return false;
  return out.SetText(m_text + start, count);
}

int32_t ImgString::Find(const char* pattern, int32_t start) const {
  const int32_t len = GetLength();
  const int32_t plen = CStrLen(pattern);
  if (start < 0 || start >= len || plen == 0 || plen > len) return -1;
  for (int32_t i = start; i <= len - plen; ++i)
    if (m_text[i] == pattern[0] && std::memcmp(m_text + i, pattern, static_cast<size_t>(plen)) == 0) return i;
  return -1;
}

int32_t ImgString::Find(char c, int32_t start) const {
  const int32_t len = GetLength();
  if (start < 0 || start >= len) return -1;
  const void* hit = std::memchr(m_text + start, c, static_cast<size_t>(len - start));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - m_text) : -1;
}

int32_t ImgString::ReverseFind(char c) const {
  for (int32_t i = GetLength() - 1; i >= 0; --i)
    if (m_text[i] == c) return i;
  return -1;
}

int32_t ImgString::ReverseFind(const char* pattern) const {
  const int32_t len = GetLength();
  const int32_t plen = CStrLen(pattern);
  if (plen == 0 || plen > len) return -1;
  for (int32_t i = len - plen; i >= 0; --i)
    if (std::memcmp(m_text + i, pattern, static_cast<size_t>(plen)) == 0) return i;
  return -1;
}

int32_t ImgString::ReverseFind(const ImgString& pattern) const { return ReverseFind(pattern.GetText()); }

bool ImgString::Contains(char c) const { return Find(c, 0) >= 0; }

// True for empty text. The cast matters because isspace is undefined for negative char values.
bool ImgString::IsBlank() const {
  const int32_t len = GetLength();
  for (int32_t i = 0; i < len; ++i)
    if (!std::isspace(static_cast<unsigned char>(m_text[i]))) return false;
  return true;
}

// Runs of delimiters count as one, so no empty token arises: ",a,,b" with "," first skips 1 and
// takes "a", then skips 2 and takes "b". A failed allocation ends the loop with the tokens found
// so far.
void ImgString::Tokenize(ImgStringArray& tokens, const char* delimiters) const {
  tokens.RemoveAll();
  const int32_t len = GetLength();
  int32_t p = 0;
  while (p < len) {
    int32_t s = 0;
    while (p + s < len && IsDelimiter(delimiters, m_text[p + s])) ++s;
    int32_t t = 0;
    while (p + s + t < len && !IsDelimiter(delimiters, m_text[p + s + t])) ++t;
    if (t == 0) break;
    ImgString token;
    if (!Mid(token, p + s, t) || !tokens.Add(token)) break;
    p += s + t;
  }
}

std::istream& operator>>(std::istream& in, ImgString& s) {
  try {
    std::string line;
    if (std::getline(in, line)) {
      // The size is tested before it is narrowed to 32 bits. An exception while the line is read
      // ends as failbit.
      if (line.size() > static_cast<size_t>(kMaxCapacity - 2) ||
          !s.SetText(line.data(), static_cast<int32_t>(line.size())))
        in.setstate(std::ios::failbit);
    }
  } catch (...) {
    in.setstate(std::ios::failbit);
  }
  return in;
}

// ---- changing -------------------------------------------------------------------------------

bool ImgString::Append(const char* text, int32_t n) {
  if (!text) return true;
  if (n < 0) n = CStrLen(text);
  if (n == 0) return true;
  const int32_t p = GetLength();
  // Checked in 64 bits, so the 32-bit sums below cannot overflow.
  if (static_cast<int64_t>(p) + n + 1 > kMaxCapacity) return false;
  SourceGuard src(m_text, text, n);
  if (src.failed() || !Reserve(p + n, true)) return false;
  std::memcpy(m_text + p, src.get(), static_cast<size_t>(n));
  m_text[p + n] = '\0';
  Header(m_text)->length = p + n;
  return true;
}

ImgString& ImgString::operator+=(const ImgString& text) {
  // Also true for two different strings that share a block. The extra owner makes Reserve move
  // this string to a new block.
  if (text.m_text == m_text) {
    ImgString keep(text);  // the block survives the append
    Append(keep.m_text, keep.GetLength());
  } else {
    Append(text.m_text, text.GetLength());
  }
  return *this;
}

ImgString& ImgString::operator+=(const char* text) {
  Append(text, -1);
  return *this;
}

ImgString& ImgString::operator+=(char c) {
  if (c != '\0') Append(&c, 1);
  return *this;
}

ImgString& ImgString::operator+=(int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  return *this += buf;
}

ImgString& ImgString::operator+=(long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", value);
  return *this += buf;
}

ImgString& ImgString::operator+=(unsigned value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u", value);
  return *this += buf;
}

ImgString& ImgString::operator+=(float value) {
  char buf[512];  // "%f" of a large float is long
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
  return *this += buf;
}

ImgString& ImgString::operator+=(double value) {
  char buf[64];
  // Keeps six significant digits, so 1234567.0 becomes 1.23457e+06, while a float goes through
  // "%f" and 0.5f becomes 0.500000.
  std::snprintf(buf, sizeof buf, "%g", value);
  return *this += buf;
}

ImgString operator+(const ImgString& a, const char* b) {
  ImgString out(a);
  out += b;
  return out;
}

void ImgString::Insert(const char* text, int32_t position, int32_t n) {
  const int32_t len = GetLength();
  if (position < 0 || position > len || n == 0 || !text) return;
  if (n < 1) n = CStrLen(text);
  if (n == 0 || static_cast<int64_t>(len) + n + 1 > kMaxCapacity) return;
  SourceGuard src(m_text, text, n);
  if (src.failed() || !Reserve(len + n, true)) return;
  // Opens the gap and carries the terminator along: inserting "cd" at 2 into "abef" moves 3 bytes,
  // "ef" and its terminator, from 2 to 4.
  std::memmove(m_text + position + n, m_text + position, static_cast<size_t>(len - position) + 1);
  std::memcpy(m_text + position, src.get(), static_cast<size_t>(n));
  Header(m_text)->length = len + n;
}

bool ImgString::Delete(int32_t position, int32_t count) {
  const int32_t len = GetLength();
  if (position < 0 || position >= len) return false;
  if (count == 0) return true;
  if (!Unshare()) return false;
  // A negative count, or one reaching the end or past it, cuts the text at position.
  if (count < 0 || static_cast<int64_t>(position) + count >= len) {
    m_text[position] = '\0';
    Header(m_text)->length = position;
  } else {
    std::memmove(m_text + position, m_text + position + count, static_cast<size_t>(len - position - count) + 1);
    Header(m_text)->length = len - count;
  }
  return true;
}

bool ImgString::Replace(const char* text, int32_t position, int32_t count) {
  const int32_t len = GetLength();
  const int32_t s = CStrLen(text);
  if (position < 0 || count < 0 || static_cast<int64_t>(position) + count > len) return false;
  const int64_t newLen = static_cast<int64_t>(len) - count + s;
  if (newLen + 1 > kMaxCapacity) return false;
  SourceGuard src(m_text, text, s);
  if (src.failed() || !Reserve(static_cast<int32_t>(newLen), true)) return false;
  // The tail moves first, since longer new text would overwrite it. For "abcdef" with "XY" at 1 in
  // place of 3 characters, "ef" and the terminator go from 4 to 3 and the result is "aXYef".
  std::memmove(m_text + position + s, m_text + position + count, static_cast<size_t>(len - position - count) + 1);
  if (s > 0) std::memcpy(m_text + position, src.get(), static_cast<size_t>(s));
  Header(m_text)->length = static_cast<int32_t>(newLen);
  return true;
}

void ImgString::MakeUpper() {
  const int32_t len = GetLength();
  if (len == 0 || !Unshare()) return;
  for (int32_t i = 0; i < len; ++i)
    if (m_text[i] >= 'a' && m_text[i] <= 'z') m_text[i] = static_cast<char>(m_text[i] - 'a' + 'A');
}

void ImgString::MakeLower() {
  const int32_t len = GetLength();
  if (len == 0 || !Unshare()) return;
  for (int32_t i = 0; i < len; ++i)
    if (m_text[i] >= 'A' && m_text[i] <= 'Z') m_text[i] = static_cast<char>(m_text[i] - 'A' + 'a');
}

void ImgString::Empty() {
  // A shared block is left to its other owners without allocating; a private one is kept with its
  // capacity for reuse.
  if (IsShared(m_text)) {
    if (IsEmptyBlock(m_text)) return;
    ReleaseBlock();
    ShareEmpty();
    return;
  }
  m_text[0] = '\0';
  Header(m_text)->length = 0;
}

void ImgString::RemoveChars(const char* set, char replacement) {
  const int32_t len = GetLength();
  if (len == 0 || !set || !*set || !Unshare()) return;
  // out never passes i, since each character yields at most one, so the text can be rewritten in
  // place. "a-b" with the set "-" becomes "a_b" for '_' and "ab" for a zero replacement.
  int32_t out = 0;
  for (int32_t i = 0; i < len; ++i) {
    const char c = m_text[i];
    if (IsDelimiter(set, c)) {
      if (replacement != '\0') m_text[out++] = replacement;
    } else {
      m_text[out++] = c;
    }
  }
  m_text[out] = '\0';
  Header(m_text)->length = out;
}

// The concatenation of the tokens for these delimiters is the text without the delimiter
// characters; done in one private block so that a failed allocation changes nothing.
bool ImgString::BuildFromTokens(const char* delimiters) {
  const int32_t len = GetLength();
  if (len == 0) return true;
  if (!Reserve(len + 1, true)) return false;  // room for a leading '_' as well
  int32_t out = 0;
  for (int32_t i = 0; i < len; ++i)
    if (!IsDelimiter(delimiters, m_text[i])) m_text[out++] = m_text[i];
  m_text[out] = '\0';
  Header(m_text)->length = out;
  return true;
}

void ImgString::RemoveSpacesAndParens() { BuildFromTokens(" ()"); }

void ImgString::MakeIdentifier() {
  static const char kDelimiters[] = " \n\r\t!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
  if (!BuildFromTokens(kDelimiters)) return;
  // "3 d-view" is "3dview" by now and becomes "_3dview"; an emptied text stays empty.
  if (m_text[0] >= '0' && m_text[0] <= '9') Insert("_", 0, 1);  // the room is already there
}

// ---- ImgStringArray -------------------------------------------------------------------------

ImgStringArray::~ImgStringArray() {
  // items is raw storage, so the strings must be destroyed by hand before it is freed.
  RemoveAll();
  std::free(items);
}

// Just the first count slots hold built strings. The copies are built before the old ones go and
// share their blocks, so nothing can fail after the one malloc, and a failure leaves the array as
// it was.
bool ImgStringArray::SetCapacity(int32_t n, bool keep) {
  if (n < 0 || (keep && n < count)) return false;
  if (static_cast<int64_t>(n) > static_cast<int64_t>(0x7FFFFFFF / sizeof(ImgString))) return false;
  ImgString* fresh = nullptr;
  if (n > 0) {
    fresh = static_cast<ImgString*>(std::malloc(static_cast<size_t>(n) * sizeof(ImgString)));
    if (!fresh) return false;
  }
  int32_t kept = 0;
  if (keep)
    for (; kept < count; ++kept) new (&fresh[kept]) ImgString(items[kept]);
  RemoveAll();
  std::free(items);
  items = fresh;
  capacity = n;
  // RemoveAll has set count to 0, so the number of copies is put back here.
  count = kept;
  return true;
}

bool ImgStringArray::Add(const ImgString& s) {
  if (count == capacity) {
    // Adding one string at a time to a new array takes the capacity through 1, 2, 4 and 8.
    const int64_t grown = std::max<int64_t>(2 * static_cast<int64_t>(capacity), static_cast<int64_t>(count) + 1);
    const int64_t limit = static_cast<int64_t>(0x7FFFFFFF / sizeof(ImgString));
    if (static_cast<int64_t>(count) + 1 > limit) return false;
    // s may live in this array: hold its block across the move.
    ImgString keep(s);
    if (!SetCapacity(static_cast<int32_t>(std::min(grown, limit)), true)) return false;
    new (&items[count]) ImgString(keep);
  } else {
    new (&items[count]) ImgString(s);
  }
  ++count;
  return true;
}

void ImgStringArray::RemoveAll() {
  for (int32_t i = 0; i < count; ++i) items[i].~ImgString();
  count = 0;
}

// ---- ImgStringList --------------------------------------------------------------------------

ImgStringList::ImgStringList(const ImgStringList& other) : ImgObject() {
  for (ImgStringNode* n = other.head; n; n = n->next)
    if (!AddTail(n->string)) break;
}

ImgStringList& ImgStringList::operator=(const ImgStringList& other) {
  if (this == &other) return *this;
  ImgStringList copy(other);
  RemoveAll();
  head = copy.head;
  tail = copy.tail;
  count = copy.count;
  // The nodes now belong to this list; without the reset the destructor of copy would delete them.
  copy.head = copy.tail = nullptr;
  copy.count = 0;
  return *this;
}

ImgStringList::~ImgStringList() { RemoveAll(); }

bool ImgStringList::AddTail(const ImgString& s) {
  auto* node = new (std::nothrow) ImgStringNode{nullptr, tail, s};
  if (!node) return false;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++count;
  return true;
}

// Returns the number of strings left, which is 0 for an empty list as well.
int32_t ImgStringList::RemoveHead() {
  if (!head) return count;
  ImgStringNode* node = head;
  head = node->next;
  if (head)
    head->previous = nullptr;
  else
    tail = nullptr;
  delete node;
  --count;
  return count;
}

void ImgStringList::RemoveAll() {
  while (head) RemoveHead();
}

// Walks from the head, so the cost grows with i. The string stays owned by the list and ends with
// its node.
ImgString* ImgStringList::GetAt(int32_t i) {
  if (i < 0 || i >= count) return nullptr;
  ImgStringNode* n = head;
  while (i-- > 0 && n) n = n->next;
  return n ? &n->string : nullptr;
}

const ImgString* ImgStringList::GetAt(int32_t i) const { return const_cast<ImgStringList*>(this)->GetAt(i); }

// A negative n goes backwards. Passing either end leaves node null, and no later Advance leads
// back.
ImgStringListPos& ImgStringListPos::Advance(int32_t n) {
  for (; n > 0 && node; --n) node = node->next;
  for (; n < 0 && node; ++n) node = node->previous;
  return *this;
}
