#include "web/web_request.h"

#include "runtime/bound_api.h"
#include "runtime/text_ops.h"
#include "web/cookie_merge.h"
#include "web/internet_handle.h"
#include "web/url_parts.h"

namespace tavrel::web {
namespace {

constexpr DWORD kReadSize = 1024;
constexpr int kRawHeaderBufferSize = 5000;
// A raw-header query that reports a larger size is asked again at most this
// often (the headers cannot grow between two queries; this only bounds it).
constexpr int kRawHeaderAttempts = 3;

constexpr DWORD kFlagReload = 0x80000000;                 // INTERNET_FLAG_RELOAD
constexpr DWORD kFlagNeedFile = 0x00000010;               // INTERNET_FLAG_NEED_FILE
constexpr DWORD kFlagNoCookies = 0x00080000;              // INTERNET_FLAG_NO_COOKIES
constexpr DWORD kFlagNoAutoRedirect = 0x00200000;         // INTERNET_FLAG_NO_AUTO_REDIRECT
constexpr DWORD kFlagSecure = 0x00800000;                 // INTERNET_FLAG_SECURE
constexpr DWORD kFlagIgnoreRedirectToHttps = 0x00004000;  // INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS

// "https" in any letter case in the first five bytes; this alone decides the
// proxy form and the TLS flag.
bool IsSecureUrl(const Text& url) { return text::ToLower(text::Left(url, 5)) == "https"; }

// The user agent named in the header text, else the default one. The value is
// taken from the exactly spelt line; when that gives nothing, the text after
// the first colon of the whole header text.
Text UserAgentFrom(const Text& headers) {
  if (text::Find(headers, "User-Agent:", 1, true) < 1) return kDefaultUserAgent;
  Text agent = text::Trim(TextBetween(headers, "User-Agent:", "\r\n"));
  if (agent.empty()) agent = HeaderValue(headers);
  return agent;
}

DWORD RequestFlags(bool ownCookies, bool noRedirect, bool secure) {
  DWORD flags = kFlagReload | kFlagNeedFile;
  if (ownCookies) flags |= kFlagNoCookies;
  if (noRedirect) flags |= kFlagNoAutoRedirect;
  flags |= secure ? kFlagSecure : kFlagIgnoreRedirectToHttps;
  return flags;
}

// Appends the default lines that the header text lacks; the caller's lines
// stay exactly as written. A cookie text always adds its own Cookie line.
void CompleteHeaders(Text& headers, const Text& url, const Text& cookies) {
  if (headers.empty()) {
    headers = "Accept: */*";
  } else if (text::Find(headers, "Accept:") < 1) {
    headers += "\r\nAccept: */*";
  }
  if (text::Find(headers, "Referer:") < 1) headers += "\r\nReferer: " + url;
  if (text::Find(headers, "Accept-Language:") < 1) headers += "\r\nAccept-Language: zh-cn";
  if (text::Find(headers, "Content-Type:") < 1) headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (!cookies.empty()) headers += "\r\nCookie: " + cookies;
}

ByteBuffer ReadWholeBody(HINTERNET request) {
  ByteBuffer body;
  unsigned char buffer[kReadSize];
  for (;;) {
    DWORD got = 0;
    if (!bound::InternetReadFile(request, buffer, kReadSize, &got) || got == 0 || got > kReadSize) break;
    body.insert(body.end(), buffer, buffer + got);
  }
  return body;
}

// The raw response headers; 5000 blanks when they cannot be had. Headers
// longer than the first buffer are asked for again with the size that the
// query reports, so that long cookie lines are not lost.
Text QueryRawHeaders(HINTERNET request) {
  Text buffer = text::Blank(kRawHeaderBufferSize);
  for (int attempt = 0; attempt < kRawHeaderAttempts; ++attempt) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (bound::HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr)) {
      const std::size_t end = buffer.find('\0');
      if (end != Text::npos) buffer.resize(end);
      return buffer;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) break;
    buffer.assign(length, ' ');
  }
  return text::Blank(kRawHeaderBufferSize);
}

// One item for each Set-Cookie line: the name and value without attributes.
Text CollectCookies(const Text& rawHeaders) {
  Text received;
  for (const Text& line : text::Split(rawHeaders, "\r\n")) {
    if (text::Find(line, "Set-Cookie") < 1) continue;
    const Text item = text::Find(line, ";") < 1
                          ? text::Trim(text::Replace(line, "Set-Cookie:", "", 1, -1, false))
                          : text::Trim(TextBetween(line, "Set-Cookie:", ";"));
    received += item;
    received += "; ";
  }
  return text::Left(received, text::Length(received) - 2);
}

}  // namespace

ByteBuffer WebRequest(const Text& url, Opt<int> method, Opt<Text> postText, OptRef<Text> cookieText,
                      OptRef<Text> receivedCookies, OptRef<Text> requestHeaders, OptRef<Text> rawHeaders,
                      Opt<bool> noRedirect, OptRef<ByteBuffer> postBytes, Opt<Text> proxy) {
  // Omitted in/out and out parameters are worked on in scratch variables.
  Text scratchCookies, scratchReceived, scratchHeaders, scratchRaw;
  ByteBuffer scratchPostBytes;
  Text& cookies = cookieText.supplied() ? *cookieText.target : scratchCookies;
  Text& received = receivedCookies.supplied() ? *receivedCookies.target : scratchReceived;
  Text& headers = requestHeaders.supplied() ? *requestHeaders.target : scratchHeaders;
  Text& raw = rawHeaders.supplied() ? *rawHeaders.target : scratchRaw;
  ByteBuffer& bytes = postBytes.supplied() ? *postBytes.target : scratchPostBytes;
  const bool ownCookies = cookieText.supplied();

  const char* verb = method.value == 1 ? "POST" : "GET";
  const bool secure = IsSecureUrl(url);
  const Text userAgent = UserAgentFrom(headers);

  InternetHandle session;
  if (proxy.value.empty()) {
    session.reset(bound::InternetOpenA(TextOrNull(userAgent), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  } else {
    const Text proxyName = secure ? proxy.value : "http=" + proxy.value;
    session.reset(bound::InternetOpenA(TextOrNull(userAgent), INTERNET_OPEN_TYPE_PROXY, proxyName.c_str(), "", 0));
  }
  if (!session) return {};

  const Text host = UrlHost(url);
  InternetHandle connection(bound::InternetConnectA(session.get(), TextOrNull(host),
                                                    static_cast<INTERNET_PORT>(UrlPort(url)), nullptr, nullptr,
                                                    INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return {};

  const Text path = UrlPath(url);
  InternetHandle request(bound::HttpOpenRequestA(connection.get(), verb, path.c_str(), "HTTP/1.1", nullptr,
                                                 nullptr, RequestFlags(ownCookies, noRedirect.value, secure), 0));
  if (!request) return {};

  // From here on nothing is a failure: the routine runs to its end.
  CompleteHeaders(headers, url, cookies);
  if (method.value == 0) {
    bound::HttpSendRequestA(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0);
  } else {
    if (bytes.empty()) bytes = text::ToBytes(postText.value);
    bound::HttpSendRequestA(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  ByteBuffer body = ReadWholeBody(request.get());
  raw = text::Replace(QueryRawHeaders(request.get()), "Set-Cookie", "Set-Cookie", 1, -1, false);

  request.reset();
  connection.reset();
  session.reset();

  received = CollectCookies(raw);
  if (ownCookies) MergeCookies(cookies, received);
  return body;
}

}  // namespace tavrel::web
