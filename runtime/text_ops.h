// The text operations that the program's routines are written with. Texts are
// bytes of code page 936; positions are 1-based and count bytes; a search that
// finds nothing gives -1. Searches scan by character: a byte of 0x80 or above
// and the byte after it form one character, so a match never begins on the
// second byte of a double-byte character. Every operation makes one pass over
// its text; searches use the library's substring search, which is linear for
// the short markers the program looks for.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace tavrel::text {

int Length(const Text& text);

// First match at or after `start` (below 1: the first byte); -1 when there is
// none or `start` lies beyond the last byte. An empty `sought` gives 1 when the
// scanned stretch is not empty. `ignoreCase` folds the ASCII letters only.
int Find(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);

// Last match in the whole text.
int FindLast(const Text& text, const Text& sought);
// Last match that lies wholly within the first `before - 1` bytes; -1 when
// `before` is 1 or less.
int FindLastBefore(const Text& text, const Text& sought, int before);

// The first or last min(n, length) bytes; n of 0 or less gives the empty text.
Text Left(const Text& text, int n);
Text Right(const Text& text, int n);
// `count` bytes from 1-based `start`; empty when start is outside the text or
// count is 0 or less; stops at the end of the text.
Text Middle(const Text& text, int start, int count);

// ASCII A-Z to a-z; a double-byte character stays as it is.
Text ToLower(const Text& text);

// Removes spaces at both ends; only 0x20 and the full-width space A1 A1 count.
Text Trim(const Text& text);
// Removes every 0x20 and full-width space, stepping double-byte characters.
Text RemoveSpaces(const Text& text);

// Replaces occurrences of `old` from `start` on, at most `count` times
// (negative: all). An empty text or an empty `old` gives an unchanged copy.
Text Replace(const Text& text, const Text& old, const Text& with, int start = 1, int count = -1,
             bool caseSensitive = true);

// Pieces between separators: an empty piece between adjacent separators and
// before a leading one, none after a trailing one, none at all for the empty
// text; an empty separator gives the whole text. `maximum` >= 0 keeps at most
// that many pieces.
TextArray Split(const Text& text, const Text& separator = ",", int maximum = -1);

// Full-width digits, signs and space of code page 936 become ASCII, then a C
// decimal integer is read (white space, one sign, digits) with 32-bit wrap;
// no digit gives 0.
std::int32_t ToInt(const Text& text);

// Signed decimal, as "%d" writes it.
Text IntToText(std::int32_t value);

// n spaces; n below 1 gives the empty text.
Text Blank(int n);

// The bytes of a text, without a terminating zero.
ByteBuffer ToBytes(const Text& text);

}  // namespace tavrel::text
