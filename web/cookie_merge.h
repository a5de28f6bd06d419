// Merging the cookies a response sets into the caller's cookie text, so the
// next request sends the newest value of each cookie, none that the server
// deleted and no item twice. Cookie texts are items joined by "; ".
#pragma once

#include "runtime/text.h"

namespace tavrel::web {

// Replaces `cookieText` with the merge (received items first, then the old
// items whose names were not received; "=deleted" items dropped; exact
// repeats dropped) and `receivedText` with itself without spaces. Returns a
// copy of the merged text.
Text MergeCookies(Text& cookieText, Text& receivedText);

// The item's name (the text before its first "="), trimmed.
Text CookieName(const Text& item);

// Whether some element's name equals `name`.
bool HasCookieName(const TextArray& items, const Text& name);

// The distinct pieces of `text` split at `separator`, rejoined with it.
Text JoinUnique(const Text& text, const Text& separator);

// The 1-based index of the first element equal to `text`, or -1.
int IndexOfText(const TextArray& items, const Text& text);

}  // namespace tavrel::web
