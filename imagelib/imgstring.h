// The image library's own 8-bit string, its token array and its string list.
//
// ImgString keeps its text in a reference-counted block shared between copies and copied only
// when one of them changes. All empty strings share one process-wide empty block. Nothing here
// throws: a block that cannot be allocated leaves the string as it was (the operation that
// needed it reports false or does nothing).
#pragma once

#include <cstdint>
#include <iosfwd>

class ImgStringArray;

// Root of the library's string classes.
class ImgObject {
 public:
  virtual ~ImgObject() = default;
};

class ImgString : public ImgObject {
 public:
  ImgString();
  ImgString(const char* text);  // NOLINT: implicit on purpose, as paths and keys are passed as text
  ImgString(const ImgString& other);
  ~ImgString() override;

  ImgString& operator=(const ImgString& other);
  ImgString& operator=(const char* text);
  // A private copy of the other string's text (no sharing).
  void CopyFrom(const ImgString& other);

  // Text access. The text is always zero-terminated; it may hold zero bytes when set with a count.
  const char* GetText() const { return m_text; }
  operator const char*() const { return m_text; }  // NOLINT
  int32_t GetLength() const;
  bool IsEmpty() const { return GetLength() == 0; }
  // The character at index, or 0 outside 0 .. length - 1.
  char GetAt(int32_t index) const;
  bool operator==(const ImgString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const ImgString& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }

  // Block management. Reserve makes room for n characters plus the terminator in a private
  // block (keep: the text is carried over); false when no block could be had.
  void MakeUnique();
  bool Reserve(int32_t n, bool keep);
  // n < 0: the length of the characters. False (string unchanged) when no block could be had.
  bool SetText(const char* text, int32_t n = -1);

  // Reading.
  bool Mid(ImgString& out, int32_t start, int32_t count) const;
  int32_t Find(const char* pattern, int32_t start = 0) const;
  int32_t Find(char c, int32_t start = 0) const;
  int32_t ReverseFind(char c) const;
  int32_t ReverseFind(const char* pattern) const;
  int32_t ReverseFind(const ImgString& pattern) const;
  bool Contains(char c) const;
  bool IsBlank() const;
  void Tokenize(ImgStringArray& tokens, const char* delimiters) const;

  // Changing.
  bool Append(const char* text, int32_t n = -1);
  ImgString& operator+=(const ImgString& text);
  ImgString& operator+=(const char* text);
  ImgString& operator+=(char c);
  ImgString& operator+=(int value);
  ImgString& operator+=(long value);
  ImgString& operator+=(unsigned value);
  ImgString& operator+=(float value);
  ImgString& operator+=(double value);
  void Insert(const char* text, int32_t position, int32_t n = -1);
  bool Delete(int32_t position, int32_t count);
  bool Replace(const char* text, int32_t position, int32_t count);
  // ASCII letters only: bytes above 0x7F (UTF-8 sequences) are left as they are.
  void MakeUpper();
  void MakeLower();
  void Empty();
  void RemoveChars(const char* set, char replacement);
  void RemoveSpacesAndParens();
  void MakeIdentifier();

  // Introspection of the sharing (tests and diagnostics).
  int32_t GetRefCount() const;
  int32_t GetCapacity() const;
  bool SharesBlockWith(const ImgString& other) const { return m_text == other.m_text; }
  static int32_t EmptyBlockRefCount();

  // A block of capacity n (reference count 1, length 0, empty text), or null.
  static char* AllocBlock(int32_t n);

 private:
  void ReleaseBlock();
  void ShareEmpty();
  bool Unshare();  // MakeUnique that tells whether the block is now private
  bool BuildFromTokens(const char* delimiters);
  char* m_text;
};

ImgString operator+(const ImgString& a, const char* b);
// Reads up to the next newline (consumed, not stored) into the string.
std::istream& operator>>(std::istream& in, ImgString& s);

// Counts the source files that use strings; the first one in gives the shared empty block its
// own reference, the last one out takes it back. One static instance per source file (below).
class ImgStringInit {
 public:
  ImgStringInit();
  ~ImgStringInit();
  ImgStringInit(const ImgStringInit&) = delete;
  ImgStringInit& operator=(const ImgStringInit&) = delete;
  static int32_t LiveCount();
};
static ImgStringInit imgStringInitForThisFile;

// A growable array of strings: the first `count` of `capacity` slots are constructed.
class ImgStringArray {
 public:
  ImgStringArray() = default;
  ~ImgStringArray();
  ImgStringArray(const ImgStringArray&) = delete;
  ImgStringArray& operator=(const ImgStringArray&) = delete;

  // New storage of n slots (n below the count is refused: false). keep: the strings are carried
  // over by sharing; otherwise they are dropped and the count becomes 0.
  bool SetCapacity(int32_t n, bool keep);
  // Appends a string sharing the given one's block, growing by doubling; false without memory.
  bool Add(const ImgString& s);
  // Destroys the strings; the storage stays.
  void RemoveAll();

  int32_t GetCount() const { return count; }
  int32_t GetCapacity() const { return capacity; }
  const ImgString& operator[](int32_t i) const { return items[i]; }
  ImgString& operator[](int32_t i) { return items[i]; }

 private:
  ImgString* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

struct ImgStringNode {
  ImgStringNode* next;
  ImgStringNode* previous;
  ImgString string;
};

class ImgStringList : public ImgObject {
 public:
  ImgStringList() = default;
  ImgStringList(const ImgStringList& other);
  ImgStringList& operator=(const ImgStringList& other);
  ~ImgStringList() override;

  // The new entry shares the given string's block; false without memory.
  bool AddTail(const ImgString& s);
  // Returns the new count; an empty list stays empty.
  int32_t RemoveHead();
  void RemoveAll();

  int32_t GetCount() const { return count; }
  ImgStringNode* GetHead() const { return head; }
  ImgStringNode* GetTail() const { return tail; }
  // Entry i, or null outside 0 .. count - 1.
  ImgString* GetAt(int32_t i);
  const ImgString* GetAt(int32_t i) const;

 private:
  ImgStringNode* head = nullptr;
  ImgStringNode* tail = nullptr;
  int32_t count = 0;
};

// A position in a list; node null means "no position".
struct ImgStringListPos {
  ImgStringNode* node = nullptr;
  const ImgStringList* list = nullptr;

  ImgStringListPos() = default;
  explicit ImgStringListPos(const ImgStringList& l) : node(l.GetHead()), list(&l) {}
  // n >= 0 follows next links n times, n < 0 previous links -n times; off either end: none.
  ImgStringListPos& Advance(int32_t n);
  bool IsValid() const { return node != nullptr; }
  ImgString* GetString() const { return node ? &node->string : nullptr; }
};

// Test hook: the next `count` block allocations of ImgString fail (0 restores normal service).
void ImgStringFailNextAllocations(int32_t count);
