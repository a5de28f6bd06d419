// Taking apart the texts of an HTTP exchange: the text between two markers,
// a header line's value, and a URL's host, port and path. Plain text routines:
// no state, no platform call, no error; a missing piece gives the empty text,
// a default port or "/".
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace tavrel::web {

// The bytes after the first `startMarker` at or after `startPosition` and
// before the next `endMarker` after it; empty when either is missing. The
// placeholder "#引号" in a marker stands for a double quote.
Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker,
                 Opt<int> startPosition = {}, Opt<bool> ignoreCase = {});

// The text after the first ":" with spaces trimmed at both ends.
Text HeaderValue(const Text& line);

// The URL's host in lower case, without scheme, path and (unless kept) port.
// A supplied `labelCount` chooses the dot-count method.
Text UrlHost(const Text& url, Opt<bool> domainOnly = {}, Opt<bool> keepPort = {}, Opt<int> labelCount = {});

// The port written in the URL, else 443 for a URL beginning "https" in any
// case, else 80. No range test.
std::int32_t UrlPort(const Text& url);

// The URL from the first "/" after its host to its end; "/" when none.
Text UrlPath(const Text& url);

}  // namespace tavrel::web
