// One HTTP request through the system internet library, with the program's
// request conventions: default header lines, the user agent taken from the
// header text, a direct connection or a proxy, cookies sent and collected,
// and the whole response body returned.
#pragma once

#include "runtime/text.h"

namespace tavrel::web {

// The user agent sent when the header text names none.
inline constexpr char kDefaultUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Requests `url` and returns the response body (empty when the request cannot
// be opened; an error status still gives its body). Parameters:
//   method          1: POST; 0 or omitted: GET without a body; any other
//                   value: GET that still sends the body.
//   postText        the body as text, used only to fill empty `postBytes`.
//   cookieText      sent as a Cookie line when non-empty. When supplied, the
//                   library's own cookie handling is off for this request and
//                   the variable becomes its merge with the received cookies.
//   receivedCookies the cookies that the response sets, items joined by "; "
//                   (by ";" after a merge).
//   requestHeaders  the caller's header lines, completed in place with the
//                   default lines (Accept, Referer, Accept-Language,
//                   Content-Type, Cookie).
//   rawHeaders      the response's status and header lines, every
//                   "Set-Cookie" spelt that way.
//   noRedirect      true: redirects are not followed.
//   postBytes       the body as bytes; filled from `postText` when empty and
//                   a body is sent.
//   proxy           the proxy to go through; empty: a direct connection.
// When the request cannot be opened, no caller variable is changed. Nothing
// is thrown, shown or logged.
ByteBuffer WebRequest(const Text& url, Opt<int> method = {}, Opt<Text> postText = {},
                      OptRef<Text> cookieText = {}, OptRef<Text> receivedCookies = {},
                      OptRef<Text> requestHeaders = {}, OptRef<Text> rawHeaders = {},
                      Opt<bool> noRedirect = {}, OptRef<ByteBuffer> postBytes = {}, Opt<Text> proxy = {});

}  // namespace tavrel::web
