/*
 * Checks the copy-on-write string and the array and list built on it, mostly by comparing text,
 * lengths and reference counts after each operation. Copies share one block until one of them
 * changes, so many cases keep a second holder alive and confirm that it still sees the old text.
 * Failing calls are held to one rule: the string stays exactly as it was, whether the cause is a
 * bad range, a size near INT32_MAX or a failed allocation. Containers hold strings that share
 * blocks too, so their reference counts show whether entries were kept or released.
 */
#include "imagelib/imgstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds from the stored length rather than up to the first zero, so embedded zeros take part in
// comparisons.
std::string Str(const ImgString& s) { return std::string(s.GetText(), static_cast<size_t>(s.GetLength())); }

// Turns the token array into a vector that EXPECT_EQ can compare and print. The source string is a
// temporary that is gone before the tokens are read, so they must not depend on it.
std::vector<std::string> Tokens(const char* text, const char* delimiters) {
  ImgStringArray array;
  ImgString(text).Tokenize(array, delimiters);
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.GetCount(); ++i) out.push_back(Str(array[i]));
  return out;
}

TEST(ImgStringTest, CopiesShareUntilOneChanges) {
  ImgString a("shared text");
  ImgString b(a);
  EXPECT_TRUE(a.SharesBlockWith(b));
  EXPECT_EQ(a.GetRefCount(), 2);

  // Appending to a shared block has to detach first, leaving each string as the sole holder of its
  // own block.
  EXPECT_TRUE(b.Append("!"));
  EXPECT_FALSE(a.SharesBlockWith(b));
  EXPECT_EQ(Str(a), "shared text");
  EXPECT_EQ(Str(b), "shared text!");
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);

  ImgString c;
  c = a;
  EXPECT_EQ(a.GetRefCount(), 2);
  c.MakeUpper();
  EXPECT_EQ(Str(a), "shared text");
  EXPECT_EQ(Str(c), "SHARED TEXT");
  // Unlike assignment, CopyFrom gives the target a block of its own even though the text is equal.
  c.CopyFrom(a);
  EXPECT_FALSE(c.SharesBlockWith(a));
  EXPECT_EQ(c, a);
}

TEST(ImgStringTest, GrowthAndTheEmptyBlock) {
  ImgString a("abcdefghij");
  ImgString b(a);
  b.MakeUnique();  // a block of exactly length + 1
  EXPECT_EQ(b.GetCapacity(), 11);
  // Eleven characters and the terminator need 12 bytes, one more than the block holds, and the
  // capacity goes from 11 to 22.
  b += 'k';
  EXPECT_EQ(b.GetCapacity(), 22);
  EXPECT_EQ(Str(b), "abcdefghijk");

  ImgString e;
  // Compared relatively, because other empty strings may be alive and holding the same block. The
  // count already includes e; e2 adds one, and e gives its share back once it has text.
  const int32_t before = ImgString::EmptyBlockRefCount();
  ImgString e2;
  EXPECT_EQ(ImgString::EmptyBlockRefCount(), before + 1);
  EXPECT_TRUE(e2.SharesBlockWith(e));
  EXPECT_TRUE(e.Append("xyz"));
  EXPECT_EQ(e.GetCapacity(), 5);
  EXPECT_EQ(ImgString::EmptyBlockRefCount(), before);
  EXPECT_GE(ImgStringInit::LiveCount(), 1);

  // Empty: a private block keeps its storage, a shared one goes back to the empty block.
  e.Empty();
  EXPECT_EQ(e.GetLength(), 0);
  EXPECT_EQ(e.GetCapacity(), 5);
  ImgString f("x");
  ImgString g(f);
  // f still uses the block, so g must let go of it rather than clear it in place.
  g.Empty();
  EXPECT_TRUE(g.SharesBlockWith(e2));
  EXPECT_EQ(Str(f), "x");
  // A zero character appends nothing.
  f += '\0';
  EXPECT_EQ(f.GetLength(), 1);
}

TEST(ImgStringTest, FindAndReverseFind) {
  const ImgString s("abcab");
  struct Case {
    const char* pattern;
    int32_t start;
    int32_t expected;
  };
  // A start at or past the length, a negative start and an empty pattern all give -1; a negative
  // start is not moved up to 0. The pattern "abcabx" is longer than the text and must not be
  // compared past its end.
  for (const Case& c : {Case{"b", 3, 4}, Case{"b", 5, -1}, Case{"", 0, -1}, Case{"ab", 0, 0}, Case{"ab", 1, 3},
                        Case{"b", -1, -1}, Case{"abcabx", 0, -1}, Case{"a", INT32_MAX, -1}})
    EXPECT_EQ(s.Find(c.pattern, c.start), c.expected) << c.pattern << " from " << c.start;
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr), 0), -1);
  EXPECT_EQ(s.Find('c', 0), 2);
  EXPECT_EQ(s.Find('a', -1), -1);
  EXPECT_EQ(s.Find('a', 4), -1);
  EXPECT_EQ(s.ReverseFind("ab"), 3);
  EXPECT_EQ(s.ReverseFind(""), -1);
  EXPECT_EQ(s.ReverseFind("zz"), -1);
  EXPECT_EQ(s.ReverseFind('a'), 3);
  // In "abcab" the pair "ca" starts at index 2.
  EXPECT_EQ(s.ReverseFind(ImgString("ca")), 2);
  EXPECT_TRUE(s.Contains('c'));
  EXPECT_FALSE(s.Contains('z'));
  EXPECT_TRUE(ImgString(" \t\n").IsBlank());
  EXPECT_TRUE(ImgString().IsBlank());
  EXPECT_FALSE(ImgString(" x ").IsBlank());
}

TEST(ImgStringTest, EditingOperations) {
  // One edit on a fresh string. Operations without a result return true from their lambda, so for
  // them only the expected text counts.
  struct Case {
    const char* name;
    const char* start;
    std::function<bool(ImgString&)> op;
    bool result;
    const char* expected;
  };
  // Delete and Replace treat long counts differently. Delete(3, 9) on five characters cuts to the
  // end, while Replace("X", 2, 3) on four is refused because 2 + 3 passes the length. Replace("X",
  // 1, 3) ends exactly at 4 and is accepted. The INT32_MAX rows would overflow if position and
  // count were simply added.
  const std::vector<Case> cases = {
      {"delete middle", "abcde", [](ImgString& s) { return s.Delete(1, 2); }, true, "ade"},
      {"delete past end cuts", "abcde", [](ImgString& s) { return s.Delete(3, 9); }, true, "abc"},
      {"delete at length", "abcde", [](ImgString& s) { return s.Delete(5, 1); }, false, "abcde"},
      {"delete count 0", "abcde", [](ImgString& s) { return s.Delete(1, 0); }, true, "abcde"},
      {"delete negative count", "abcde", [](ImgString& s) { return s.Delete(2, -1); }, true, "ab"},
      {"delete near limit", "abcde", [](ImgString& s) { return s.Delete(1, INT32_MAX); }, true, "a"},
      {"insert", "abcd",
       [](ImgString& s) {
         // A count of -1 inserts the whole text.
         s.Insert("XY", 2, -1);
         return true;
       },
       true, "abXYcd"},
      {"insert at end", "abcd",
       [](ImgString& s) {
         s.Insert("XY", 4, -1);
         return true;
       },
       true, "abcdXY"},
      {"insert past end", "abcd",
       [](ImgString& s) {
         s.Insert("XY", 5, -1);
         return true;
       },
       true, "abcd"},
      {"insert count", "abcd",
       [](ImgString& s) {
         s.Insert("XYZ", 0, 2);
         return true;
       },
       true, "XYabcd"},
      {"insert huge count", "abcd",
       [](ImgString& s) {
         // A count beyond the source text changes nothing; it is not cut down to the two
         // characters available.
         s.Insert("XY", 1, INT32_MAX);
         return true;
       },
       true, "abcd"},
      {"replace grow", "abcd", [](ImgString& s) { return s.Replace("XYZ", 1, 1); }, true, "aXYZcd"},
      {"replace shrink", "abcd", [](ImgString& s) { return s.Replace("X", 1, 3); }, true, "aX"},
      {"replace past end", "abcd", [](ImgString& s) { return s.Replace("X", 2, 3); }, false, "abcd"},
      {"replace near limit", "abcd", [](ImgString& s) { return s.Replace("X", 1, INT32_MAX); }, false, "abcd"},
      {"replace negative", "abcd", [](ImgString& s) { return s.Replace("X", -1, 1); }, false, "abcd"},
      {"replace by null deletes", "abcd", [](ImgString& s) { return s.Replace(nullptr, 1, 2); }, true, "ad"},
      {"append near limit", "abcd", [](ImgString& s) { return s.Append("x", INT32_MAX); }, false, "abcd"},
      {"append null", "abcd", [](ImgString& s) { return s.Append(nullptr, 5); }, true, "abcd"},
      {"reserve near limit", "abcd", [](ImgString& s) { return s.Reserve(INT32_MAX, true); }, false, "abcd"},
      {"remove chars replace", "a b  c",
       [](ImgString& s) {
         // Replacement works per character, so two spaces become two underscores.
         s.RemoveChars(" ", '_');
         return true;
       },
       true, "a_b__c"},
      {"remove chars drop", "a b  c",
       [](ImgString& s) {
         s.RemoveChars(" ", 0);
         return true;
       },
       true, "abc"},
      {"remove chars null set", "a b",
       [](ImgString& s) {
         s.RemoveChars(nullptr, 0);
         return true;
       },
       true, "a b"},
      {"identifier digit", "3d view (copy).png",
       [](ImgString& s) {
         // Everything but letters, digits and underscores is dropped, and a leading digit gets an
         // underscore in front.
         s.MakeIdentifier();
         return true;
       },
       true, "_3dviewcopypng"},
      {"identifier underscore", "a_b-c",
       [](ImgString& s) {
         s.MakeIdentifier();
         return true;
       },
       true, "a_bc"},
      {"spaces and parens", " f (x) y",
       [](ImgString& s) {
         s.RemoveSpacesAndParens();
         return true;
       },
       true, "fxy"},
      {"upper keeps high bytes", "ab\xc3\xa9z\xff",
       [](ImgString& s) {
         // Only ASCII letters change case. Bytes from 0x80 up pass through, which keeps UTF-8
         // sequences whole.
         s.MakeUpper();
         return true;
       },
       true, "AB\xc3\xa9Z\xff"},
      {"lower keeps high bytes", "AB\xc3\x89Z\x80",
       [](ImgString& s) {
         s.MakeLower();
         return true;
       },
       true, "ab\xc3\x89z\x80"},
      {"assign null", "abcd",
       [](ImgString& s) {
         s = static_cast<const char*>(nullptr);
         return true;
       },
       true, ""},
      {"append number", "n=",
       [](ImgString& s) {
         // The three pieces are "-12", "7" and "2.5", added with no separator between them.
         s += -12;
         s += 7u;
         s += 2.5;
         return true;
       },
       true,
       "n=-127"
       "2.5"},
  };
  for (const Case& c : cases) {
    ImgString s(c.start);
    ImgString other(s);  // a sharer must never see the change
    EXPECT_EQ(c.op(s), c.result) << c.name;
    EXPECT_EQ(Str(s), c.expected) << c.name;
    EXPECT_EQ(Str(other), c.start) << c.name;
  }
}

TEST(ImgStringTest, MidAndTokenize) {
  const ImgString s("abcdef");
  ImgString out("keep");
  EXPECT_TRUE(s.Mid(out, 2, -1));
  EXPECT_EQ(Str(out), "cdef");
  // Start 7 lies past the length of 6. Refused calls must leave the output alone, which the check
  // after them confirms.
  EXPECT_FALSE(s.Mid(out, 7, 1));
  EXPECT_FALSE(s.Mid(out, 2, INT32_MAX));
  EXPECT_FALSE(s.Mid(out, -1, 1));
  EXPECT_EQ(Str(out), "cdef");
  // A start equal to the length is valid and yields an empty result, so the old output is
  // replaced.
  EXPECT_TRUE(s.Mid(out, 6, 0));
  EXPECT_EQ(Str(out), "");

  // Runs of delimiters count as one, and leading or trailing ones produce no empty tokens.
  EXPECT_EQ(Tokens("  a,b,,c ", " ,"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Tokens("", " "), std::vector<std::string>{});
  EXPECT_EQ(Tokens(",,,", ","), std::vector<std::string>{});
  // With no delimiter set the whole text is a single token.
  EXPECT_EQ(Tokens("one", nullptr), std::vector<std::string>{"one"});

  // Many tokens grow the array and keep every token.
  std::string many;
  for (int i = 0; i < 100; ++i) many += std::to_string(i) + " ";
  const auto t = Tokens(many.c_str(), " ");
  ASSERT_EQ(t.size(), 100u);
  EXPECT_EQ(t[99], "99");
}

TEST(ImgStringTest, SourceInsideOwnBlock) {
  ImgString s("hello world");
  s.MakeUnique();  // capacity exactly 12: every growth moves the block
  // The source points into the block being outgrown: 11 + 5 characters and the terminator need 17
  // bytes. Releasing the old block before copying "world" would read freed memory.
  EXPECT_TRUE(s.Append(s.GetText() + 6));
  EXPECT_EQ(Str(s), "hello worldworld");

  ImgString t("abc");
  t.MakeUnique();
  // The inserted text overlaps the tail that moves aside, so the source must be read as it was
  // before the shift: "a" + "abc" + "bc".
  t.Insert(t.GetText(), 1, -1);
  EXPECT_EQ(Str(t), "aabcbc");

  ImgString r("abcd");
  r.MakeUnique();
  EXPECT_TRUE(r.Replace(r.GetText(), 0, 1));
  EXPECT_EQ(Str(r), "abcdbcd");

  ImgString m("abcdef");
  // Source and destination overlap, with the kept text starting two characters in.
  EXPECT_TRUE(m.SetText(m.GetText() + 2));
  EXPECT_EQ(Str(m), "cdef");
  m = m.GetText() + 1;
  EXPECT_EQ(Str(m), "def");
  m += m;
  EXPECT_EQ(Str(m), "defdef");
  // The output is the source itself; characters 1 to 3 of "defdef" are "efd".
  EXPECT_TRUE(m.Mid(m, 1, 3));
  EXPECT_EQ(Str(m), "efd");
}

TEST(ImgStringTest, FailedAllocationLeavesStringAsItWas) {
  ImgString a("original");
  ImgString b(a);

  // b shares its block with a, so each edit below has to allocate before it can change anything,
  // and the one armed failure hits that allocation. It is armed again before every step.
  ImgStringFailNextAllocations(1);
  EXPECT_FALSE(b.Append(" more"));
  EXPECT_EQ(Str(b), "original");
  EXPECT_TRUE(b.SharesBlockWith(a));

  ImgStringFailNextAllocations(1);
  EXPECT_FALSE(b.Delete(0, 1));
  EXPECT_EQ(Str(b), "original");

  ImgStringFailNextAllocations(1);
  // There is no result to test here, so the unchanged text is the only sign of the failure.
  b.MakeUpper();
  EXPECT_EQ(Str(b), "original");
  EXPECT_EQ(Str(a), "original");

  ImgStringFailNextAllocations(1);
  EXPECT_FALSE(b.SetText("replacement"));
  EXPECT_EQ(Str(b), "original");

  ImgStringFailNextAllocations(1);
  b.MakeIdentifier();
  EXPECT_EQ(Str(b), "original");
  // Disarms any failure still pending, so that the next edit can succeed.
  ImgStringFailNextAllocations(0);

  b.MakeUpper();
  EXPECT_EQ(Str(b), "ORIGINAL");
  EXPECT_EQ(Str(a), "original");
}

TEST(ImgStringTest, EmbeddedZerosAndStreams) {
  ImgString z;
  // The explicit length keeps the zero inside the text. Copying and searching must go by that
  // length too, or "b" at index 2 would be lost.
  ASSERT_TRUE(z.SetText("a\0b", 3));
  EXPECT_EQ(z.GetLength(), 3);
  ImgString copy(z);
  copy.MakeUnique();
  EXPECT_EQ(Str(copy), std::string("a\0b", 3));
  EXPECT_EQ(copy.Find('b', 0), 2);

  // Extraction reads whole lines, spaces included, and drops the newline.
  std::istringstream in("first line\nsecond\n");
  ImgString line;
  in >> line;
  EXPECT_EQ(Str(line), "first line");
  in >> line;
  EXPECT_EQ(Str(line), "second");

  ImgString n(nullptr);
  EXPECT_EQ(n.GetLength(), 0);
  EXPECT_TRUE(n == static_cast<const char*>(nullptr));
  EXPECT_TRUE(ImgString("ab") == "ab");
  EXPECT_FALSE(ImgString("ab") == "abc");
  // An index past the end reads as a zero character.
  EXPECT_EQ(ImgString("ab").GetAt(5), '\0');
}

TEST(ImgStringArrayTest, CapacityRules) {
  ImgStringArray a;
  ImgString s("x");
  ASSERT_TRUE(a.Add(s));
  ASSERT_TRUE(a.Add(ImgString("y")));
  EXPECT_EQ(s.GetRefCount(), 2);
  EXPECT_FALSE(a.SetCapacity(1, true));  // below the count
  // True keeps the entries across the move, and the unchanged reference count of s shows that none
  // was copied twice or released. False, used further down, discards them and brings that count
  // back to 1.
  ASSERT_TRUE(a.SetCapacity(10, true));
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(Str(a[1]), "y");
  EXPECT_EQ(s.GetRefCount(), 2);
  EXPECT_FALSE(a.SetCapacity(INT32_MAX, true));  // storage beyond the size limit
  EXPECT_EQ(a.GetCount(), 2);
  ASSERT_TRUE(a.SetCapacity(4, false));
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(s.GetRefCount(), 1);
  // Adding an element of the array itself while it grows.
  ASSERT_TRUE(a.SetCapacity(1, false));
  ASSERT_TRUE(a.Add(s));
  // The array is full at capacity 1, so this call grows it while its argument still refers to an
  // element in the old storage.
  ASSERT_TRUE(a.Add(a[0]));
  EXPECT_EQ(Str(a[1]), "x");
}

TEST(ImgStringListTest, LinksCopiesAndPositions) {
  ImgStringList one;
  ASSERT_TRUE(one.AddTail(ImgString("only")));
  // Removing the only entry must clear both ends. The same call on an empty list also returns 0.
  EXPECT_EQ(one.RemoveHead(), 0);
  EXPECT_EQ(one.GetHead(), nullptr);
  EXPECT_EQ(one.GetTail(), nullptr);
  EXPECT_EQ(one.RemoveHead(), 0);

  ImgStringList list;
  ImgString b("b");
  for (const char* t : {"a", "b", "c"}) ASSERT_TRUE(list.AddTail(ImgString(t)));
  ImgStringList copy(list);
  ImgStringList assigned;
  // Gives the target an entry that the assignment must discard; otherwise the count would be 4.
  assigned.AddTail(ImgString("old"));
  assigned = list;
  ImgStringList& same = assigned;
  assigned = same;  // self-assignment keeps the entries
  ASSERT_EQ(assigned.GetCount(), 3);
  EXPECT_EQ(Str(*assigned.GetAt(2)), "c");
  EXPECT_EQ(assigned.GetAt(3), nullptr);
  EXPECT_EQ(assigned.GetAt(-1), nullptr);
  // The copy has its own links but shares the text blocks, so removing an entry from one list
  // leaves the other complete.
  EXPECT_TRUE(copy.GetAt(0)->SharesBlockWith(*list.GetAt(0)));

  list.RemoveHead();
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(Str(*list.GetAt(0)), "b");
  // The new head must not keep a link to the removed entry.
  EXPECT_EQ(list.GetHead()->previous, nullptr);

  // A position starts at the head and keeps its place between calls: +2 reaches "c", then -1 goes
  // back to "b". Stepping off either end makes it invalid.
  ImgStringListPos pos(copy);
  EXPECT_EQ(Str(*pos.Advance(2).GetString()), "c");
  EXPECT_EQ(Str(*pos.Advance(-1).GetString()), "b");
  EXPECT_FALSE(pos.Advance(5).IsValid());
  ImgStringListPos back(copy);
  EXPECT_FALSE(back.Advance(-1).IsValid());
}

}  // namespace
