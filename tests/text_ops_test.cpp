// The text operations the program's routines are built on. Most cases sit
// on an edge: empty texts, positions at and beyond the ends, and double-byte
// characters of code page 936 whose second byte looks like the byte sought.
#include "runtime/text_ops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/show_bytes.h"

namespace tavrel::text {
namespace {

using tavrel::test_support::ShowBytes;

TEST(TextOps, LengthCountsBytesIncludingZeroAndDoubleByte) {
  EXPECT_EQ(Length(""), 0);
  EXPECT_EQ(Length("abc"), 3);
  EXPECT_EQ(Length("\xD2\xFD\xBA\xC5"), 4);
  EXPECT_EQ(Length(Text("a\0b", 3)), 3);
}

struct FindCase {
  const char* text;
  const char* sought;
  int start;
  bool ignoreCase;
  int expected;
};

TEST(TextOps, FindFirstMatchAtOrAfterStart) {
  const FindCase cases[] = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 3, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 0, false, 3},          // below 1: from the first byte
      {"abcabc", "c", -50, false, 3},
      {"abcabc", "c", 6, false, 6},          // start on the last byte
      {"abcabc", "c", 7, false, -1},         // start beyond the last byte
      {"abcabc", "x", 1, false, -1},
      {"abcabc", "abcabcx", 1, false, -1},   // longer than the text
      {"abc", "", 1, false, 1},              // empty sought: 1 ...
      {"abc", "", 3, false, 1},              // ... whatever the start ...
      {"abc", "", 4, false, -1},             // ... unless nothing is scanned
      {"", "", 1, false, -1},
      {"", "a", 1, false, -1},
      {"aaa", "aa", 2, false, 2},
      // Ignore case folds A-Z/a-z only.
      {"Set-Cookie: x", "set-cookie:", 1, false, -1},
      {"Set-Cookie: x", "set-cookie:", 1, true, 1},
      {"xSET-COOKIE:", "Set-Cookie:", 1, true, 2},
      {"[@", "{`", 1, true, -1},             // neighbours of the letter ranges
      {"\xC1\xE1", "\xE1\xC1", 1, true, -1},
      // A match never begins on the second byte of a double-byte character.
      {"\x81\x41" "A", "A", 1, false, 3},
      {"\x81\x41" "A", "a", 1, true, 3},
      {"\x81\x41", "A", 1, false, -1},
      {"\xB0\xA1\xA1\xB0", "\xA1\xA1", 1, false, -1},
      {"\xB0\xA1\xA1\xB0", "\xA1\xB0", 1, false, 3},
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      {"\xD2\xFD\xBA\xC5", "\xFD\xBA", 1, false, -1},
      {"\xD2\xFD\xBA\xC5", "\xBA\xC5", 1, false, 3},
      // A lone lead byte at the end is a character of its own.
      {"ab\xB0", "\xB0", 1, false, 3},
      // The start is taken as a character start, and scanning goes on by
      // character from there.
      {"\xB0\x41\x41\x41", "A", 2, false, 2},
      {"\xB0\x41\xB0\x41" "A", "A", 1, false, 5},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " / " + ShowBytes(c.sought) + " from " + std::to_string(c.start) +
                 (c.ignoreCase ? " ignoring case" : ""));
    EXPECT_EQ(Find(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(TextOps, FindDefaultsSearchWholeTextExactly) {
  EXPECT_EQ(Find("xAa", "a"), 3);
  EXPECT_EQ(Find("xAa", "A"), 2);
}

struct FindLastCase {
  const char* text;
  const char* sought;
  int before;  // 0 here means: the whole text (FindLast)
  int expected;
};

TEST(TextOps, FindLastWithinLeadingBytes) {
  const FindLastCase cases[] = {
      {"a.b.c", ".", 0, 4},
      {"a.b.c", ".", 100, 4},
      {"a.b.c", ".", 6, 4},
      {"a.b.c", ".", 5, 4},     // the first 4 bytes hold the dot at 4
      {"a.b.c", ".", 4, 2},
      {"a.b.c", ".", 3, 2},
      {"a.b.c", ".", 2, -1},
      {"a.b.c", ".", 1, -1},    // 1 or less: nothing
      {"a.b.c", ".", -3, -1},
      {"abc.", ".", 0, 4},      // a dot in the last byte
      {"abc.", ".", 4, -1},
      {"abab", "ab", 4, 1},     // must lie wholly within the first 3 bytes
      {"abab", "ab", 5, 3},
      {"aaaa", "aa", 0, 3},     // overlapping matches count
      {"abc", "x", 0, -1},
      {"", ".", 0, -1},
      {"", ".", 5, -1},
      // Second bytes of double-byte characters are never a match start.
      {"\xB0\x2E\x2E", ".", 0, 3},
      {"\xB0\x2E\x2E", ".", 3, -1},
      {"x.\xB0.", ".", 0, 2},
      {"\xB0\xA1\xA1\xA1\xA1", "\xA1\xA1", 0, 3},
      {"\xA1\xA1\xA1", "\xA1\xA1", 0, 1},
  };
  for (const FindLastCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " / " + ShowBytes(c.sought) + " before " + std::to_string(c.before));
    const int got = c.before == 0 ? FindLast(c.text, c.sought) : FindLastBefore(c.text, c.sought, c.before);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TextOps, LeftRightMiddleCountBytes) {
  struct Case {
    const char* text;
    int n;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"abcdef", 2, "ab", "ef"},
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdef", 7, "abcdef", "abcdef"},
      {"abcdef", INT_MAX, "abcdef", "abcdef"},
      {"abcdef", 0, "", ""},
      {"abcdef", -1, "", ""},
      {"abcdef", INT_MIN, "", ""},
      {"", 3, "", ""},
      // Either may cut a double-byte character.
      {"\xD2\xFD\xBA\xC5", 1, "\xD2", "\xC5"},
      {"\xD2\xFD\xBA\xC5", 3, "\xD2\xFD\xBA", "\xFD\xBA\xC5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " n=" + std::to_string(c.n));
    EXPECT_EQ(Left(c.text, c.n), c.left);
    EXPECT_EQ(Right(c.text, c.n), c.right);
  }

  struct MiddleCase {
    const char* text;
    int start;
    int count;
    const char* expected;
  };
  const MiddleCase middles[] = {
      {"abcdef", 2, 3, "bcd"},
      {"abcdef", 1, 6, "abcdef"},
      {"abcdef", 6, 1, "f"},
      {"abcdef", 6, 5, "f"},        // stops at the end
      {"abcdef", 4, INT_MAX, "def"},
      {"abcdef", 7, 1, ""},         // after the last byte
      {"abcdef", 0, 3, ""},         // before the first byte
      {"abcdef", -2, 3, ""},
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},
      {"", 1, 1, ""},
      {"\xD2\xFD\xBA\xC5", 2, 2, "\xFD\xBA"},
  };
  for (const MiddleCase& c : middles) {
    SCOPED_TRACE(ShowBytes(c.text) + " start=" + std::to_string(c.start) + " count=" + std::to_string(c.count));
    EXPECT_EQ(Middle(c.text, c.start, c.count), c.expected);
  }
}

TEST(TextOps, ToLowerFoldsAsciiLettersOnly) {
  const std::pair<Text, Text> cases[] = {
      {"", ""},
      {"HTTP://Shop.Example.COM:81/X", "http://shop.example.com:81/x"},
      {"@[`{AZaz09", "@[`{azaz09"},
      // The second byte of a double-byte character stays, even when it is a letter.
      {"\x81\x41Z", "\x81\x41z"},
      {"A\xB0\x5A\x5A", "a\xB0\x5A\x7A"},
      {"\xC1\xDA", "\xC1\xDA"},
      // A lone lead byte at the end.
      {"Q\xB0", "q\xB0"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(ShowBytes(in));
    EXPECT_EQ(ToLower(in), out);
  }
}

TEST(TextOps, TrimRemovesOnlyAsciiAndFullWidthSpacesAtTheEnds) {
  const std::pair<Text, Text> cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\xA1\xA1" "a" "\xA1\xA1", "a"},
      {" \xA1\xA1 x \xA1\xA1 ", "x"},
      {" \xA1\xA1 ", ""},
      {"\ta\r\n", "\ta\r\n"},          // tab, CR and LF are not spaces
      {" \t a \r\n ", "\t a \r\n"},
      {"a\xA1\xA1" "b", "a\xA1\xA1" "b"}, // nothing inside
      // Bytes A1 A1 that straddle two characters are no full-width space.
      {"a\xB0\xA1\xA1", "a\xB0\xA1\xA1"},
      {"x\xB0\xA1\xA1\xA1", "x\xB0\xA1"},
      // A space as the second byte of a double-byte character stays.
      {"a\xB0 ", "a\xB0 "},
      {"  \xB0 ", "\xB0 "},
      // A lone A1 is not a space.
      {"a \xA1", "a \xA1"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(ShowBytes(in));
    EXPECT_EQ(Trim(in), out);
  }
}

TEST(TextOps, RemoveSpacesTakesOutEverySpaceCharacter) {
  const std::pair<Text, Text> cases[] = {
      {"", ""},
      {"  ", ""},
      {"a b\xA1\xA1" "c\t\r\n", "abc\t\r\n"},
      {" x = 1 ;  y=2 ", "x=1;y=2"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},          // [B0 A1][A1 A1]
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},          // [B0 A1][A1]
      {"\xB0 x", "\xB0 x"},                      // [B0 20][x]
      {"\xA1\xA1\xA1\xA1 \xA1", "\xA1"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(ShowBytes(in));
    EXPECT_EQ(RemoveSpaces(in), out);
  }
}

struct ReplaceCase {
  const char* text;
  const char* old;
  const char* with;
  int start;
  int count;
  bool caseSensitive;
  const char* expected;
};

TEST(TextOps, ReplaceFromStartAtMostCountTimes) {
  const ReplaceCase cases[] = {
      {"aXbXc", "X", "-", 1, -1, true, "a-b-c"},
      {"aXbXc", "X", "", 1, -1, true, "abc"},
      {"aXbXc", "X", "--", 1, -1, true, "a--b--c"},
      {"aXbXc", "X", "-", 3, -1, true, "aXb-c"},   // text before the start stays
      {"aXbXc", "X", "-", 2, -1, true, "a-b-c"},   // a match on the start itself
      {"aXbXc", "X", "-", 0, -1, true, "a-b-c"},
      {"aXbXc", "X", "-", 5, -1, true, "aXbXc"},
      {"aXbXc", "X", "-", 6, -1, true, "aXbXc"},   // start beyond the last byte
      {"aXbXc", "X", "-", 1, 1, true, "a-bXc"},
      {"aXbXc", "X", "-", 1, 0, true, "aXbXc"},
      {"aXbXc", "X", "-", 1, 5, true, "a-b-c"},
      {"axbXc", "X", "-", 1, -1, false, "a-b-c"},
      {"axbXc", "X", "-", 1, -1, true, "axb-c"},
      {"aXbXc", "", "-", 1, -1, true, "aXbXc"},    // empty old: unchanged
      {"", "X", "-", 1, -1, true, ""},
      {"aaa", "aa", "b", 1, -1, true, "ba"},       // matches do not overlap
      {"a", "a", "aa", 1, -1, true, "aa"},         // the new text is not scanned again
      {"abab", "AB", "x", 1, 1, false, "xab"},
      // The placeholder for a double quote, in code page 936 bytes.
      {"name=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", "\"", 1, -1, true, "name=\""},
      // Scanning by character.
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", "_", 1, -1, true, "\xB0\xA1_"},
      {"\xA1\xA1\xA1", "\xA1\xA1", "_", 1, -1, true, "_\xA1"},
      {"\x81\x41" "A", "A", "a", 1, -1, true, "\x81\x41" "a"},
      {"\x81\x61" "A", "a", "b", 1, -1, false, "\x81\x61" "b"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " / " + ShowBytes(c.old) + " -> " + ShowBytes(c.with) + " from " + std::to_string(c.start) +
                 " count " + std::to_string(c.count) + (c.caseSensitive ? "" : " ignoring case"));
    EXPECT_EQ(Replace(c.text, c.old, c.with, c.start, c.count, c.caseSensitive), c.expected);
  }
}

TEST(TextOps, ReplaceDefaultsReplaceAllExactly) {
  EXPECT_EQ(Replace("http://a/http://", "http://", ""), "a/");
  EXPECT_EQ(Replace("HTTP://a", "http://", ""), "HTTP://a");
}

struct SplitCase {
  const char* text;
  const char* separator;
  int maximum;
  std::vector<Text> expected;
};

TEST(TextOps, SplitPiecesBetweenSeparators) {
  const SplitCase cases[] = {
      {"a,b", ",", -1, {"a", "b"}},
      {"a", ",", -1, {"a"}},
      {"", ",", -1, {}},                     // the empty text: no piece
      {",", ",", -1, {""}},                  // a leading one counts, a trailing one adds none
      {",a", ",", -1, {"", "a"}},
      {"a,", ",", -1, {"a"}},
      {"a,,", ",", -1, {"a", ""}},
      {"a,,b", ",", -1, {"a", "", "b"}},
      {",,,", ",", -1, {"", "", ""}},
      {"abc", "", -1, {"abc"}},              // empty separator: the whole text
      {"", "", -1, {}},
      {"x; y;z", "; ", -1, {"x", "y;z"}},
      {"x; ; y; ", "; ", -1, {"x", "", "y"}},
      {"a,b,c", ",", 2, {"a", "b"}},
      {"a,b,c", ",", 3, {"a", "b", "c"}},
      {"a,b,c", ",", 9, {"a", "b", "c"}},
      {"a,b,c", ",", 1, {"a"}},
      {"a,b,c", ",", 0, {}},
      {",,", ",", 1, {""}},
      {"a;b", ",", -1, {"a;b"}},
      // A separator byte that is the second byte of a double-byte character
      // does not divide.
      {"\x81,x,y", ",", -1, {"\x81,x", "y"}},
      {"\xD2\xFD;\xBA\xC5", ";", -1, {"\xD2\xFD", "\xBA\xC5"}},
      {"\xB0;;a", ";", -1, {"\xB0;", "a"}},
      {"a;\xB0", ";", -1, {"a", "\xB0"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " at " + ShowBytes(c.separator) + " max " + std::to_string(c.maximum));
    EXPECT_EQ(Split(c.text, c.separator, c.maximum), c.expected);
  }
  EXPECT_EQ(Split("a,b"), (TextArray{"a", "b"}));  // the default separator is ","
}

TEST(TextOps, ToIntReadsLeadingDecimalWithFullWidthForms) {
  const std::pair<Text, std::int32_t> cases[] = {
      {"", 0},
      {"1234", 1234},
      {"  1234abc", 1234},
      {"+56", 56},
      {"-7", -7},
      {"0x1F", 0},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"007", 7},
      {"\t\n\v\f\r 9", 9},
      {"12 34", 12},
      {"2147483647", INT32_MAX},
      // Beyond 32 bits the low 32 bits remain; the sign applies last.
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-4294967297", -1},
      {"99999999999", 1215752191},
      // Full-width digits, signs and space.
      {"\xA3\xB1\xA3\xB2\xA3\xB3", 123},
      {"\xA3\xAD\xA3\xB7", -7},
      {"\xA3\xAB\xA3\xB5", 5},
      {"\xA1\xA1\xA1\xA1\xA3\xB8", 8},
      {"\xA3\xAD" "12", -12},
      {"1\xA3\xB2" "3", 123},
      {"\xA3\xB4\xA3\xB2\xA3\xB9\xA3\xB4\xA3\xB9\xA3\xB6\xA3\xB7\xA3\xB2\xA3\xB9\xA3\xB7", 1},
      {"7\xA3", 7},             // a lone lead byte at the end is dropped
      {"\xA3", 0},
      {"1\xB0\xA1" "2", 1},     // another pair ends the digits
      {"\x81" "5", 0},          // a digit as the second byte of a pair is no digit
      {"\xA3" "5", 0},          // A3 followed by a byte below A1 stays a pair
      {"\xA3\xA0" "5", 0},
      {"\xA1\xAB" "5", 0},      // full-width tilde
      {"\xA1\xEE" "5", 0},      // full-width asterisk
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(ShowBytes(text));
    EXPECT_EQ(ToInt(text), expected);
  }
  // Every full-width digit A3 B0 .. A3 B9 is its ASCII digit.
  for (int d = 0; d <= 9; ++d) {
    const Text fullWidth{'\xA3', static_cast<char>(0xB0 + d), '\xA3', static_cast<char>(0xB0 + d)};
    SCOPED_TRACE(d);
    EXPECT_EQ(ToInt(fullWidth), d * 11);
  }
}

TEST(TextOps, IntToTextWritesSignedDecimal) {
  const std::pair<std::int32_t, Text> cases[] = {
      {0, "0"}, {7, "7"}, {-7, "-7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(IntToText(value), text);
    EXPECT_EQ(ToInt(IntToText(value)), value);
  }
}

TEST(TextOps, BlankAndBytes) {
  EXPECT_EQ(Blank(3), "   ");
  EXPECT_EQ(Blank(0), "");
  EXPECT_EQ(Blank(-4), "");
  EXPECT_EQ(ToBytes(Text("a\0\xB0", 3)), (ByteBuffer{'a', 0, 0xB0}));
  EXPECT_TRUE(ToBytes("").empty());
}

}  // namespace
}  // namespace tavrel::text
