#include "web/url_parts.h"

#include "runtime/text_ops.h"

namespace tavrel::web {
namespace {

// Markers cannot hold a double quote in the program's own literals, so they
// write it as "#引号" (code page 936 bytes).
const Text kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

Text WithQuotes(const Text& marker) { return text::Replace(marker, kQuotePlaceholder, "\""); }

// The host's last two labels; a host without a dot stays whole.
Text LastTwoLabels(const Text& host) {
  const TextArray pieces = text::Split(host, ".");
  if (pieces.size() < 2) return host;
  return pieces[pieces.size() - 2] + "." + pieces[pieces.size() - 1];
}

// Scheme method: the host is what lies between the scheme and the next "/".
Text HostBySchemeMethod(Text working, bool domainOnly) {
  if (text::Right(working, 1) != "/") working += "/";
  Text scheme = "http://";
  if (text::Left(working, 8) == "https://") {
    scheme = "https://";
  } else if (text::Find(working, scheme) == -1) {
    working = scheme + working;
  }
  working = TextBetween(working, scheme, "/");
  return domainOnly ? LastTwoLabels(working) : working;
}

// Dot-count method: keeps the last labels of the host by counting dots from
// its end.
Text HostByDotCount(Text working, bool domainOnly, int labelCount) {
  working = text::Replace(working, "http://", "");
  working = text::Replace(working, "https://", "");
  const int slash = text::Find(working, "/");
  if (slash != -1) working = text::Left(working, slash - 1);

  const int length = text::Length(working);
  int p = length;
  // Each pass moves p to an earlier dot; once none is left it stays -1, so
  // the passes after that change nothing and a huge count ends early.
  for (int pass = 0; pass < labelCount && p != -1; ++pass) p = text::FindLastBefore(working, ".", p);
  const int q = p == -1 ? -1 : text::FindLastBefore(working, ".", p);

  if (domainOnly) return q == -1 ? working : text::Right(working, length - q);
  if (q == -1) return working;
  const int r = text::FindLastBefore(working, ".", q);
  return r == -1 ? working : text::Right(working, length - r);
}

}  // namespace

Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker, Opt<int> startPosition,
                 Opt<bool> ignoreCase) {
  const Text start = WithQuotes(startMarker);
  const Text end = WithQuotes(endMarker);
  const int found = text::Find(text, start, startPosition.value, ignoreCase.value);
  const int contentStart = found == -1 ? -1 : found + text::Length(start);
  // The end marker may follow the start marker directly.
  const int contentEnd = text::Find(text, end, contentStart, ignoreCase.value);
  if (contentStart == -1 || contentEnd == -1) return Text();
  return text::Middle(text, contentStart, contentEnd - contentStart);
}

Text HeaderValue(const Text& line) {
  const int colon = text::Find(line, ":");
  if (colon == -1) return Text();
  return text::Trim(text::Right(line, text::Length(line) - colon));
}

Text UrlHost(const Text& url, Opt<bool> domainOnly, Opt<bool> keepPort, Opt<int> labelCount) {
  const Text lowered = text::ToLower(url);
  const Text host = labelCount.supplied ? HostByDotCount(lowered, domainOnly.value, labelCount.value)
                                        : HostBySchemeMethod(lowered, domainOnly.value);
  if (keepPort.value) return host;
  const int colon = text::Find(host, ":");
  return colon == -1 ? host : text::Left(host, colon - 1);
}

std::int32_t UrlPort(const Text& url) {
  const Text hostAndPort = UrlHost(url, {}, Given(true));
  if (text::Find(hostAndPort, ":") != -1) {
    const int lastColon = text::FindLast(hostAndPort, ":");
    // No range test: the port text's value, wrapped to 32 bits, is the port.
    return text::ToInt(text::Right(hostAndPort, text::Length(hostAndPort) - lastColon));
  }
  return text::Left(text::ToLower(url), 5) == "https" ? 443 : 80;
}

Text UrlPath(const Text& url) {
  const Text host = UrlHost(url);
  // Searched from the URL's first byte, so a host that also occurs inside the
  // scheme is found there first.
  const int hostAt = text::Find(url, host, 1, true);
  const int slash = text::Find(url, "/", hostAt);
  if (slash <= 0) return "/";
  return text::Right(url, text::Length(url) - slash + 1);
}

}  // namespace tavrel::web
