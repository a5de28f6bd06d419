#include "runtime/text_ops.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tavrel::text {
namespace {

constexpr unsigned char kFullWidthLead = 0xA1;

bool IsLead(unsigned char byte) { return byte >= 0x80; }

unsigned char FoldAscii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Every byte with the ASCII letters folded: for case-blind byte comparison.
std::string FoldAll(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return out;
}

// Walks character starts forward; `Advance(to)` moves to the first character
// start at or after byte index `to` and tells whether `to` is one.
class CharCursor {
 public:
  CharCursor(std::string_view text, std::size_t from) : text_(text), at_(from) {}
  bool Advance(std::size_t to) {
    while (at_ < to) at_ += Step(at_);
    return at_ == to;
  }
  std::size_t Step(std::size_t i) const {
    return (IsLead(static_cast<unsigned char>(text_[i])) && i + 1 < text_.size()) ? 2 : 1;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// 0-based index of the first match beginning on a character start at or
// after `from` (itself taken as a character start); npos when none.
std::size_t FindFrom(std::string_view hay, std::string_view needle, std::size_t from) {
  CharCursor cursor(hay, from);
  std::size_t candidate = hay.find(needle, from);
  while (candidate != std::string_view::npos) {
    if (cursor.Advance(candidate)) return candidate;
    candidate = hay.find(needle, candidate + 1);
  }
  return std::string_view::npos;
}

bool IsSpaceAt(std::string_view text, std::size_t i, std::size_t step) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (step == 1) return b == ' ';
  return b == kFullWidthLead && static_cast<unsigned char>(text[i + 1]) == kFullWidthLead;
}

}  // namespace

int Length(const Text& text) { return static_cast<int>(text.size()); }

int Find(const Text& text, const Text& sought, int start, bool ignoreCase) {
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return -1;
  if (sought.empty()) return 1;
  const std::size_t from = static_cast<std::size_t>(start - 1);
  std::size_t found;
  if (ignoreCase) {
    const std::string hay = FoldAll(text);
    found = FindFrom(hay, FoldAll(sought), from);
  } else {
    found = FindFrom(text, sought, from);
  }
  return found == std::string_view::npos ? -1 : static_cast<int>(found + 1);
}

int FindLastBefore(const Text& text, const Text& sought, int before) {
  if (before <= 1) return -1;
  const std::size_t limit = std::min(text.size(), static_cast<std::size_t>(before - 1));
  const std::string_view window(text.data(), limit);
  if (sought.empty()) return limit > 0 ? 1 : -1;
  // The last match on a character start that ends within the window.
  int last = -1;
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = FindFrom(window, sought, from);
    if (found == std::string_view::npos) break;
    last = static_cast<int>(found + 1);
    from = found + CharCursor(window, found).Step(found);
  }
  return last;
}

int FindLast(const Text& text, const Text& sought) {
  return FindLastBefore(text, sought, static_cast<int>(text.size()) + 1);
}

Text Left(const Text& text, int n) {
  if (n <= 0) return Text();
  return text.substr(0, static_cast<std::size_t>(n));
}

Text Right(const Text& text, int n) {
  if (n <= 0) return Text();
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(n));
  return text.substr(text.size() - count);
}

Text Middle(const Text& text, int start, int count) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) return Text();
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

Text ToLower(const Text& text) {
  Text out(text);
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (IsLead(b)) {
      i += 2;
    } else {
      out[i] = static_cast<char>(FoldAscii(b));
      ++i;
    }
  }
  return out;
}

Text Trim(const Text& text) {
  const std::string_view view(text);
  CharCursor cursor(view, 0);
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last non-space character
  bool seenContent = false;
  for (std::size_t i = 0; i < view.size();) {
    const std::size_t step = cursor.Step(i);
    if (!IsSpaceAt(view, i, step)) {
      if (!seenContent) begin = i;
      seenContent = true;
      end = i + step;
    }
    i += step;
  }
  return seenContent ? text.substr(begin, end - begin) : Text();
}

Text RemoveSpaces(const Text& text) {
  const std::string_view view(text);
  CharCursor cursor(view, 0);
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < view.size();) {
    const std::size_t step = cursor.Step(i);
    if (!IsSpaceAt(view, i, step)) out.append(view.substr(i, step));
    i += step;
  }
  return out;
}

Text Replace(const Text& text, const Text& old, const Text& with, int start, int count, bool caseSensitive) {
  if (text.empty() || old.empty()) return text;
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return text;
  const std::string foldedText = caseSensitive ? std::string() : FoldAll(text);
  const std::string foldedOld = caseSensitive ? std::string() : FoldAll(old);
  const std::string_view hay = caseSensitive ? std::string_view(text) : std::string_view(foldedText);
  const std::string_view needle = caseSensitive ? std::string_view(old) : std::string_view(foldedOld);

  Text out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t from = static_cast<std::size_t>(start - 1);
  int done = 0;
  while (count < 0 || done < count) {
    const std::size_t found = FindFrom(hay, needle, from);
    if (found == std::string_view::npos) break;
    out.append(text, copied, found - copied);
    out.append(with);
    copied = from = found + old.size();
    ++done;
  }
  out.append(text, copied, Text::npos);
  return out;
}

TextArray Split(const Text& text, const Text& separator, int maximum) {
  TextArray pieces;
  if (text.empty() || maximum == 0) return pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::size_t begin = 0;
  while (maximum < 0 || pieces.size() < static_cast<std::size_t>(maximum)) {
    const std::size_t found = FindFrom(text, separator, begin);
    if (found == std::string_view::npos) {
      if (begin < text.size()) pieces.push_back(text.substr(begin));
      break;
    }
    pieces.push_back(text.substr(begin, found - begin));
    begin = found + separator.size();
    if (begin >= text.size()) break;  // a trailing separator adds no piece
  }
  return pieces;
}

std::int32_t ToInt(const Text& text) {
  // Full-width forms of code page 936 first.
  Text folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!IsLead(b)) {
      folded.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone lead byte at the end is dropped
    const auto t = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xA3 && t >= 0xA1 && t <= 0xFE) {
      folded.push_back(static_cast<char>(t - 0x80));
    } else if (b == 0xA1 && t == 0xA1) {
      folded.push_back(' ');
    } else if (b == 0xA1 && t == 0xAB) {
      folded.push_back('~');
    } else if (b == 0xA1 && (t == 0xEE || t == 0xEF)) {
      folded.push_back('*');
    } else {
      folded.push_back(static_cast<char>(b));
      folded.push_back(static_cast<char>(t));
    }
    i += 2;
  }
  // Then a C decimal integer, summed with 32-bit wrap.
  std::size_t i = 0;
  while (i < folded.size() && (folded[i] == ' ' || (folded[i] >= '\t' && folded[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
  std::uint32_t value = 0;
  for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(folded[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

Text IntToText(std::int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  return Text(buffer);
}

Text Blank(int n) { return n < 1 ? Text() : Text(static_cast<std::size_t>(n), ' '); }

ByteBuffer ToBytes(const Text& text) { return ByteBuffer(text.begin(), text.end()); }

}  // namespace tavrel::text
