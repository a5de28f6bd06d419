// libFuzzer target over the text operations, the URL and header routines and
// the cookie merge. Besides crashes and sanitizer reports it checks what must
// hold for any input: positions that point at real matches, pieces that join
// back to their text, results that are parts of their input, and a merge
// equal to the step-by-step one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/text_ops.h"
#include "tests/cookie_merge_reference.h"
#include "web/cookie_merge.h"
#include "web/url_parts.h"

namespace {

using tavrel::Opt;
using tavrel::Text;
using tavrel::TextArray;
namespace text = tavrel::text;
namespace web = tavrel::web;

// Prints the failed condition and both sizes, then every byte of each text in hex, and aborts so
// that libFuzzer keeps the input as a crash.
void Fail(const char* what, const Text& a, const Text& b) {
  std::fprintf(stderr, "check failed: %s\n  first:  %zu bytes\n  second: %zu bytes\n", what, a.size(), b.size());
  for (const Text* t : {&a, &b}) {
    std::fputs("  bytes:", stderr);
    for (unsigned char c : *t) std::fprintf(stderr, " %02X", c);
    std::fputc('\n', stderr);
  }
  std::abort();
}

// The do/while(0) wrapper makes CHECK one statement, so it can follow an unbraced if, as the
// checks on empty separators and negative counts do; #condition puts the source text into the
// report.
#define CHECK(condition, a, b)                 \
  do {                                         \
    if (!(condition)) Fail(#condition, a, b);  \
  } while (0)

// Only A to Z are lowered; bytes of 0x80 and up are left alone, so case-blind comparisons here
// fold ASCII letters only.
Text FoldAscii(Text t) {
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return t;
}

// Whether byte index `at` begins a character when `t` is read from its start.
bool IsCharacterStart(const Text& t, std::size_t at) {
  // A byte of 0x80 or more takes the next byte with it, except as the last byte. For t = "\xA1A"
  // and at = 1: i jumps from 0 to 2, which is not 1, so false.
  std::size_t i = 0;
  while (i < at) i += (static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size()) ? 2 : 1;
  return i == at;
}

void CheckTextOperations(const Text& t, const Text& s, int start, int count, bool flag) {
  const int length = text::Length(t);

  // found is a 1-based position or -1.
  const int found = text::Find(t, s, start, flag);
  CHECK(found == -1 || (found >= 1 && found <= length), t, s);
  if (found != -1 && !s.empty()) {
    // A start below 1 counts as 1.
    CHECK(static_cast<std::size_t>(found) >= static_cast<std::size_t>(start < 1 ? 1 : start), t, s);
    // found - 1 turns the position into a byte index; substr stops at the end, so a match running
    // past the end fails the next comparison.
    const Text at = t.substr(static_cast<std::size_t>(found - 1), s.size());
    CHECK(flag ? FoldAscii(at) == FoldAscii(s) : at == s, t, s);
    // The boundary rule is only demanded when the search began at the first position.
    CHECK(IsCharacterStart(t, static_cast<std::size_t>(found - 1)) || start > 1, t, s);
  }

  const int last = text::FindLastBefore(t, s, start);
  if (last != -1) {
    // The match must end before start: with start 5 and a 2-byte s, last is at most 3. The sum is
    // done in long long so that size_t does not make it unsigned.
    CHECK(last >= 1 && static_cast<long long>(last) + static_cast<long long>(s.size()) - 1 <= start - 1LL, t, s);
    CHECK(t.compare(static_cast<std::size_t>(last - 1), s.size(), s) == 0, t, s);
    CHECK(IsCharacterStart(t, static_cast<std::size_t>(last - 1)), t, s);
  }
  const int lastAll = text::FindLast(t, s);
  // For a non-empty s, FindLast and Find must agree on whether any match exists.
  if (!s.empty()) CHECK((lastAll == -1) == (text::Find(t, s) == -1), t, s);

  // Left gives count bytes clamped to 0..length: count -3 gives 0, and count 50 with length 10
  // gives 10.
  CHECK(text::Left(t, count).size() == static_cast<std::size_t>(count < 0 ? 0 : std::min(count, length)), t, s);
  // Right of the same count must be the tail as long as Left's result.
  CHECK(text::Right(t, count) == t.substr(t.size() - text::Left(t, count).size()), t, s);
  const Text middle = text::Middle(t, start, count);
  CHECK(middle.empty() || t.compare(static_cast<std::size_t>(start - 1), middle.size(), middle) == 0, t, middle);

  const Text lower = text::ToLower(t);
  // Lowering keeps the byte count, changes nothing a second time and agrees with ASCII folding.
  CHECK(lower.size() == t.size() && text::ToLower(lower) == lower && FoldAscii(lower) == FoldAscii(t), t, lower);

  const Text trimmed = text::Trim(t);
  // Trimming twice changes nothing, and the result lies inside the text.
  CHECK(text::Trim(trimmed) == trimmed && t.find(trimmed) != Text::npos, t, trimmed);
  const Text spaceless = text::RemoveSpaces(t);
  CHECK(text::RemoveSpaces(spaceless) == spaceless, t, spaceless);
  CHECK(text::Find(spaceless, " ") == -1 && text::Find(spaceless, "\xA1\xA1") == -1, t, spaceless);

  // A count of 0 replaces nothing.
  CHECK(text::Replace(t, s, "x", start, 0, flag) == t, t, s);
  // Replacing s with itself must give t back, whatever the count.
  const Text replaced = text::Replace(t, s, s, start, count, true);
  CHECK(replaced == t, t, replaced);

  // Pieces joined with the separator give the text back, less a trailing
  // separator.
  const TextArray pieces = text::Split(t, s);
  if (!s.empty()) {
    Text joined;
    // Only pieces after the first get the separator in front.
    for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? s : Text()) + pieces[i];
    CHECK(joined == t || joined + s == t, t, joined);
  }
  // A non-negative limit caps the number of pieces.
  if (count >= 0) CHECK(text::Split(t, s, count).size() <= static_cast<std::size_t>(count), t, s);

  const std::int32_t value = text::ToInt(t);
  // Whatever ToInt makes of the text, printing and reading it back gives the same value.
  CHECK(text::ToInt(text::IntToText(value)) == value, t, text::IntToText(value));
}

void CheckUrlRoutines(const Text& url, const Text& a, const Text& b, int start, int count, bool f1, bool f2,
                      bool f3) {
  const Text between = web::TextBetween(url, a, b, Opt<int>{start, f1}, Opt<bool>{f2, f3});
  // Whatever the options, the result is empty or a piece of the URL.
  CHECK(between.empty() || url.find(between) != Text::npos, url, between);

  const Text value = web::HeaderValue(url);
  // The header value comes back trimmed and taken from its input.
  CHECK(text::Trim(value) == value && url.find(value) != Text::npos, url, value);

  const Text host = web::UrlHost(url, Opt<bool>{f1, f2}, Opt<bool>{false, f3}, Opt<int>{count, f2});
  // Without the port the host has no colon and is lower case.
  CHECK(text::Find(host, ":") == -1 && text::ToLower(host) == host, url, host);
  const Text hostWithPort = web::UrlHost(url, Opt<bool>{f1, f2}, Opt<bool>{true, f3}, Opt<int>{count, f2});
  // Asking for the port only appends to the same host.
  CHECK(hostWithPort.compare(0, host.size(), host) == 0, url, hostWithPort);

  (void)web::UrlPort(url);
  const Text path = web::UrlPath(url);
  // The path always starts with '/'.
  CHECK(!path.empty() && path[0] == '/', url, path);
  CHECK(path == "/" || url.size() < path.size() || url.compare(url.size() - path.size(), path.size(), path) == 0, url,
        path);
}

void CheckCookieMerge(const Text& cookie, const Text& received, const Text& separator) {
  // Each merge gets its own copies, because both may rewrite the texts they are given; the
  // rewritten texts and results are compared afterwards.
  Text fastCookie = cookie;
  Text fastReceived = received;
  const Text fastReturned = web::MergeCookies(fastCookie, fastReceived);
  Text plainCookie = cookie;
  Text plainReceived = received;
  const Text plainReturned = tavrel::reference::MergeCookies(plainCookie, plainReceived);
  CHECK(fastCookie == plainCookie, fastCookie, plainCookie);
  CHECK(fastReceived == plainReceived, fastReceived, plainReceived);
  // The merge also returns the cookie text it left behind.
  CHECK(fastReturned == plainReturned && fastReturned == fastCookie, fastReturned, plainReturned);

  // The helpers must match their step-by-step forms on the same items.
  CHECK(web::JoinUnique(cookie, separator) == tavrel::reference::JoinUnique(cookie, separator), cookie, separator);
  const TextArray items = text::Split(cookie, ";");
  const Text name = web::CookieName(received);
  CHECK(web::HasCookieName(items, name) == tavrel::reference::HasCookieName(items, name), cookie, name);
  CHECK(web::IndexOfText(items, received) == tavrel::reference::IndexOfText(items, received), cookie, received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Starts from -3 to 40 cover positions before the first and past short texts.
  const int start = input.ConsumeIntegralInRange<int>(-3, 40);
  // Counts are either any int or small values, negatives included.
  const int count = input.ConsumeBool() ? input.ConsumeIntegral<int>() : input.ConsumeIntegralInRange<int>(-3, 10);
  const bool f1 = input.ConsumeBool();
  const bool f2 = input.ConsumeBool();
  const bool f3 = input.ConsumeBool();
  // The first two texts are up to 1024 bytes each; the third takes the rest.
  const Text first = input.ConsumeRandomLengthString(1024);
  const Text second = input.ConsumeRandomLengthString(1024);
  const Text third = input.ConsumeRemainingBytesAsString();

  CheckTextOperations(first, second, start, count, f1);
  CheckUrlRoutines(first, second, third, start, count, f1, f2, f3);
  // The step-by-step merge is quadratic in the items: keep the texts short.
  if (first.size() + second.size() <= 600) CheckCookieMerge(first, second, third.substr(0, 4));
  return 0;
}
