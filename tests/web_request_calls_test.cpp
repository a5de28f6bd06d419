// The HTTP request's calls into the internet library, answered here in place
// of the library: which calls it makes, in which order, with which arguments,
// and what it makes of the answers, refusals included. A real exchange cannot
// show these: the library fills in or ignores several of the request flags and
// the proxy form, so a server sees the same request either way. Nothing here
// touches a network.
#include "web/web_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bound_api.h"
#include "tests/support/platform_seam.h"

namespace tavrel::web {
namespace {

using tavrel::test_support::Replacement;

// A text argument as the library saw it; nullopt stands for a null pointer.
using Arg = std::optional<std::string>;

Arg TextAt(LPCSTR text) { return text == nullptr ? Arg{} : Arg{text}; }

// The call that the fake library refuses.
enum class Refuse { kNothing, kOpen, kConnect, kOpenRequest, kHeaderQuery };

// The handles that the fake library gives out, told apart by their address.
char sessionTag, connectionTag, requestTag;
HINTERNET const kSession = &sessionTag;
HINTERNET const kConnection = &connectionTag;
HINTERNET const kRequest = &requestTag;

std::string HandleName(HINTERNET handle) {
  if (handle == kSession) return "session";
  if (handle == kConnection) return "connection";
  if (handle == kRequest) return "request";
  return "unknown handle";
}

struct OpenCall {
  Arg agent;
  DWORD access = 0;
  Arg proxy;
  Arg bypass;
  DWORD flags = 0;
};

struct ConnectCall {
  Arg host;
  INTERNET_PORT port = 0;
  Arg user;
  Arg password;
  DWORD service = 0;
  DWORD flags = 0;
  DWORD_PTR context = 0;
};

struct OpenRequestCall {
  Arg verb;
  Arg path;
  Arg version;
  Arg referrer;
  bool acceptTypes = false;  // whether a list was passed
  DWORD flags = 0;
  DWORD_PTR context = 0;
};

struct SendCall {
  Arg headers;
  DWORD headersLength = 0;
  Arg body;  // the optional data, as many bytes as its length says
  DWORD bodyLength = 0;
};

struct QueryCall {
  DWORD level = 0;
  DWORD length = 0;       // the buffer length handed in
  bool presetBlank = false;  // the buffer held that many blanks
  bool index = false;     // whether an index was passed
};

// What the fake library answers, and what it was asked.
struct FakeLibrary {
  Refuse refuse = Refuse::kNothing;
  std::string responseHeaders{};
  std::string body{};
  std::size_t bodyDelivered = 0;

  std::vector<std::string> calls{};
  OpenCall open{};
  ConnectCall connect{};
  OpenRequestCall openRequest{};
  SendCall send{};
  std::vector<DWORD> readSizes{};
  QueryCall query{};                // the first raw-header query
  std::vector<DWORD> queryLengths{};  // the buffer length of every query
};

// One case runs at a time; the replacements below are plain functions.
FakeLibrary library;

HINTERNET WINAPI FakeInternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags) {
  library.calls.push_back("InternetOpenA");
  library.open = {TextAt(agent), access, TextAt(proxy), TextAt(bypass), flags};
  if (library.refuse == Refuse::kOpen) return nullptr;
  return kSession;
}

HINTERNET WINAPI FakeInternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user,
                                      LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
  library.calls.push_back("InternetConnectA(" + HandleName(session) + ")");
  library.connect = {TextAt(host), port, TextAt(user), TextAt(password), service, flags, context};
  if (library.refuse == Refuse::kConnect) return nullptr;
  return kConnection;
}

HINTERNET WINAPI FakeHttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version,
                                      LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  library.calls.push_back("HttpOpenRequestA(" + HandleName(connection) + ")");
  library.openRequest = {TextAt(verb), TextAt(path), TextAt(version), TextAt(referrer), acceptTypes != nullptr,
                         flags, context};
  if (library.refuse == Refuse::kOpenRequest) return nullptr;
  return kRequest;
}

BOOL WINAPI FakeHttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID body,
                                 DWORD bodyLength) {
  library.calls.push_back("HttpSendRequestA(" + HandleName(request) + ")");
  library.send = {TextAt(headers), headersLength,
                  body == nullptr ? Arg{} : Arg{std::string(static_cast<const char*>(body), bodyLength)}, bodyLength};
  return TRUE;
}

// Gives the body in pieces of at most the size asked for, then reads of 0.
BOOL WINAPI FakeInternetReadFile(HINTERNET request, LPVOID buffer, DWORD size, LPDWORD read) {
  library.calls.push_back("InternetReadFile(" + HandleName(request) + ")");
  library.readSizes.push_back(size);
  const std::size_t count = std::min<std::size_t>(size, library.body.size() - library.bodyDelivered);
  std::memcpy(buffer, library.body.data() + library.bodyDelivered, count);
  library.bodyDelivered += count;
  *read = static_cast<DWORD>(count);
  return TRUE;
}

// As the library does: the headers and their terminating zero when they fit
// (the length then excludes the zero); otherwise the buffer stays untouched,
// the call fails and the length says how many bytes would be needed.
BOOL WINAPI FakeHttpQueryInfoA(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) {
  library.calls.push_back("HttpQueryInfoA(" + HandleName(request) + ")");
  const auto* bytes = static_cast<const char*>(buffer);
  const QueryCall call{level, *length, std::all_of(bytes, bytes + *length, [](char b) { return b == ' '; }),
                       index != nullptr};
  if (library.queryLengths.empty()) library.query = call;
  library.queryLengths.push_back(*length);
  if (library.refuse == Refuse::kHeaderQuery) {
    ::SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  const std::size_t needed = library.responseHeaders.size() + 1;
  if (needed > *length) {
    *length = static_cast<DWORD>(needed);
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, library.responseHeaders.c_str(), needed);
  *length = static_cast<DWORD>(needed - 1);
  return TRUE;
}

BOOL WINAPI FakeInternetCloseHandle(HINTERNET handle) {
  library.calls.push_back("InternetCloseHandle(" + HandleName(handle) + ")");
  return TRUE;
}

// The fake library in place of the real one for the length of a scope.
class FakeLibraryInPlace {
 public:
  explicit FakeLibraryInPlace(FakeLibrary answers) { library = std::move(answers); }

 private:
  Replacement<decltype(&::InternetOpenA)> open_{bound::InternetOpenAReplacement, &FakeInternetOpenA};
  Replacement<decltype(&::InternetConnectA)> connect_{bound::InternetConnectAReplacement, &FakeInternetConnectA};
  Replacement<decltype(&::HttpOpenRequestA)> openRequest_{bound::HttpOpenRequestAReplacement, &FakeHttpOpenRequestA};
  Replacement<decltype(&::HttpSendRequestA)> send_{bound::HttpSendRequestAReplacement, &FakeHttpSendRequestA};
  Replacement<decltype(&::InternetReadFile)> read_{bound::InternetReadFileReplacement, &FakeInternetReadFile};
  Replacement<decltype(&::HttpQueryInfoA)> query_{bound::HttpQueryInfoAReplacement, &FakeHttpQueryInfoA};
  Replacement<decltype(&::InternetCloseHandle)> close_{bound::InternetCloseHandleReplacement,
                                                       &FakeInternetCloseHandle};
};

constexpr DWORD kPlainFlags = 0x80004010;   // reload, need file, ignore redirect to https
constexpr DWORD kSecureFlags = 0x80800010;  // reload, need file, secure
constexpr DWORD kNoCookies = 0x00080000;
constexpr DWORD kNoAutoRedirect = 0x00200000;

const std::string kUrl = "http://127.0.0.9/p?q=1";
const std::string kProxy = "127.0.0.1:18080";
// A response that sets one cookie, its header name in lower case.
const std::string kResponseHeaders = "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nContent-Length: 5\r\n";
const std::string kResponseHeadersAfter = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nContent-Length: 5\r\n";
const std::string kResponseBody = "hello";

// Raw headers of exactly `size` bytes that set the cookie a=1.
std::string HeadersOfSize(std::size_t size) {
  const std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Pad: ";
  return head + std::string(size - head.size() - 2, 'p') + "\r\n";
}

const std::vector<std::string> kWholeExchange = {
    "InternetOpenA",
    "InternetConnectA(session)",
    "HttpOpenRequestA(connection)",
    "HttpSendRequestA(request)",
    "InternetReadFile(request)",
    "InternetReadFile(request)",
    "HttpQueryInfoA(request)",
    "InternetCloseHandle(request)",
    "InternetCloseHandle(connection)",
    "InternetCloseHandle(session)",
};

// Headers too long for the first buffer: asked again with the size reported.
const std::vector<std::string> kExchangeQueryingTwice = [] {
  std::vector<std::string> calls = kWholeExchange;
  calls.insert(calls.begin() + 6, "HttpQueryInfoA(request)");
  return calls;
}();

struct Case {
  const char* name;
  // The call.
  std::string url = kUrl;
  int method = 0;
  std::string postText{};
  Arg cookies{};  // nullopt: no cookie text supplied
  std::string headers{};
  bool noRedirect = false;
  ByteBuffer postBytes{};
  std::string proxy{};
  // How the library answers.
  Refuse refuse = Refuse::kNothing;
  std::string responseHeaders = kResponseHeaders;
  // What the library is asked.
  std::vector<std::string> calls = kWholeExchange;
  std::vector<DWORD> queryLengths = {5000};
  Arg agent = std::string(kDefaultUserAgent);
  DWORD access = INTERNET_OPEN_TYPE_DIRECT;
  Arg proxyArg{};
  Arg bypassArg{};
  Arg host = std::string("127.0.0.9");
  INTERNET_PORT port = 80;
  std::string verb = "GET";
  std::string path = "/p?q=1";
  DWORD flags = kPlainFlags;
  Arg sentBody{};
  // What the caller's variables hold afterwards ("stale" is what they held).
  std::string body = kResponseBody;
  std::string rawAfter = kResponseHeadersAfter;
  std::string receivedAfter = "a=1";
  Arg cookiesAfter{};
  ByteBuffer postBytesAfter{};
};

ByteBuffer Bytes(const std::string& text) { return ByteBuffer(text.begin(), text.end()); }

TEST(WebRequestCalls, EachCallGetsTheArgumentsThatTheRequestAsksFor) {
  const std::string blanks(5000, ' ');
  const ByteBuffer binary = {0x00, 0x01, 'z'};
  const std::vector<Case> cases = {
      {.name = "a plain GET"},
      {.name = "an https URL in capitals with its own port",
       .url = "HTTPS://127.0.0.9:8443/s",
       .port = 8443,
       .path = "/s",
       .flags = kSecureFlags},
      {.name = "a proxy for an http URL goes as the http proxy",
       .proxy = kProxy,
       .access = INTERNET_OPEN_TYPE_PROXY,
       .proxyArg = "http=" + kProxy,
       .bypassArg = ""},
      {.name = "a proxy for an https URL goes unchanged",
       .url = "https://127.0.0.9/s",
       .proxy = kProxy,
       .access = INTERNET_OPEN_TYPE_PROXY,
       .proxyArg = kProxy,
       .bypassArg = "",
       .port = 443,
       .path = "/s",
       .flags = kSecureFlags},
      {.name = "a cookie text turns the library's cookies off and is merged",
       .cookies = "k=1; j=2",
       .flags = kPlainFlags | kNoCookies,
       .cookiesAfter = "a=1; k=1; j=2"},
      {.name = "an empty cookie text that was supplied is merged too",
       .cookies = "",
       .flags = kPlainFlags | kNoCookies,
       .cookiesAfter = "a=1"},
      {.name = "no redirect", .noRedirect = true, .flags = kPlainFlags | kNoAutoRedirect},
      {.name = "every flag on an https URL",
       .url = "https://127.0.0.9/s",
       .cookies = "k=1",
       .noRedirect = true,
       .port = 443,
       .path = "/s",
       .flags = kSecureFlags | kNoCookies | kNoAutoRedirect,
       .cookiesAfter = "a=1; k=1"},
      {.name = "the user agent of the header text", .headers = "User-Agent:  Probe/1 \r\nX-A: 1", .agent = "Probe/1"},
      {.name = "an empty user agent goes as a null pointer", .headers = "User-Agent:", .agent = std::nullopt},
      {.name = "a URL without a host: the host goes as a null pointer",
       .url = "http://",
       .host = std::nullopt,
       .path = "//"},
      {.name = "method 0 sends no body, whatever the post text", .method = 0, .postText = "zzz"},
      {.name = "a POST fills the empty post bytes from the post text and sends them",
       .method = 1,
       .postText = "a=1&b=2",
       .verb = "POST",
       .sentBody = "a=1&b=2",
       .postBytesAfter = Bytes("a=1&b=2")},
      {.name = "method 2 is a GET that sends the post bytes as they are",
       .method = 2,
       .postText = "ignored",
       .postBytes = binary,
       .sentBody = std::string("\0\1z", 3),
       .postBytesAfter = binary},
      {.name = "a POST with neither post text nor post bytes sends no body", .method = 1, .verb = "POST"},
      {.name = "InternetOpenA refused: nothing else happens and no variable changes",
       .method = 1,
       .postText = "p=1",
       .cookies = "k=1",
       .headers = "X-A: 1",
       .refuse = Refuse::kOpen,
       .calls = {"InternetOpenA"},
       .body = "",
       .rawAfter = "stale",
       .receivedAfter = "stale",
       .cookiesAfter = "k=1"},
      {.name = "InternetConnectA refused: the session is closed and no variable changes",
       .method = 1,
       .postText = "p=1",
       .cookies = "k=1",
       .headers = "X-A: 1",
       .refuse = Refuse::kConnect,
       .calls = {"InternetOpenA", "InternetConnectA(session)", "InternetCloseHandle(session)"},
       .body = "",
       .rawAfter = "stale",
       .receivedAfter = "stale",
       .cookiesAfter = "k=1"},
      {.name = "HttpOpenRequestA refused: connection then session closed and no variable changes",
       .method = 1,
       .postText = "p=1",
       .cookies = "k=1",
       .headers = "X-A: 1",
       .refuse = Refuse::kOpenRequest,
       .calls = {"InternetOpenA", "InternetConnectA(session)", "HttpOpenRequestA(connection)",
                 "InternetCloseHandle(connection)", "InternetCloseHandle(session)"},
       .verb = "POST",
       .flags = kPlainFlags | kNoCookies,
       .body = "",
       .rawAfter = "stale",
       .receivedAfter = "stale",
       .cookiesAfter = "k=1"},
      // The merge of "k=1;k=2" with the empty text keeps the first k only,
      // so a merge that is skipped shows.
      {.name = "the raw-header query refused: 5000 blanks, no cookie, merged with nothing",
       .cookies = "k=1;k=2",
       .refuse = Refuse::kHeaderQuery,
       .flags = kPlainFlags | kNoCookies,
       .rawAfter = blanks,
       .receivedAfter = "",
       .cookiesAfter = "k=1"},
      {.name = "raw headers that fill the buffer with their terminating zero",
       .responseHeaders = HeadersOfSize(4999),
       .rawAfter = HeadersOfSize(4999)},
      {.name = "raw headers one byte longer than the buffer are asked for again with the size reported",
       .cookies = "k=1;k=2",
       .responseHeaders = HeadersOfSize(5000),
       .calls = kExchangeQueryingTwice,
       .queryLengths = {5000, 5001},
       .flags = kPlainFlags | kNoCookies,
       .rawAfter = HeadersOfSize(5000),
       .receivedAfter = "a=1",
       .cookiesAfter = "a=1; k=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLibraryInPlace fake(FakeLibrary{.refuse = c.refuse, .responseHeaders = c.responseHeaders, .body = kResponseBody});
    std::string cookies = c.cookies.value_or("untouched");
    std::string received = "stale";
    std::string headers = c.headers;
    std::string raw = "stale";
    ByteBuffer postBytes = c.postBytes;
    const ByteBuffer body = WebRequest(c.url, Given(c.method), Given(c.postText),
                                       c.cookies ? GivenRef(cookies) : OptRef<Text>{}, GivenRef(received),
                                       GivenRef(headers), GivenRef(raw), Given(c.noRedirect), GivenRef(postBytes),
                                       Given(c.proxy));

    EXPECT_EQ(library.calls, c.calls);
    if (library.calls != c.calls) continue;
    EXPECT_EQ(library.open.agent, c.agent);
    EXPECT_EQ(library.open.access, c.access);
    EXPECT_EQ(library.open.proxy, c.proxyArg);
    EXPECT_EQ(library.open.bypass, c.bypassArg);
    EXPECT_EQ(library.open.flags, 0u);
    if (c.refuse != Refuse::kOpen) {
      EXPECT_EQ(library.connect.host, c.host);
      EXPECT_EQ(library.connect.port, c.port);
      EXPECT_EQ(library.connect.user, std::nullopt);
      EXPECT_EQ(library.connect.password, std::nullopt);
      EXPECT_EQ(library.connect.service, static_cast<DWORD>(INTERNET_SERVICE_HTTP));
      EXPECT_EQ(library.connect.flags, 0u);
      EXPECT_EQ(library.connect.context, 0u);
    }
    if (c.refuse != Refuse::kOpen && c.refuse != Refuse::kConnect) {
      EXPECT_EQ(library.openRequest.verb, c.verb);
      EXPECT_EQ(library.openRequest.path, c.path);
      EXPECT_EQ(library.openRequest.version, "HTTP/1.1");
      EXPECT_EQ(library.openRequest.referrer, std::nullopt);
      EXPECT_FALSE(library.openRequest.acceptTypes);
      EXPECT_EQ(library.openRequest.flags, c.flags) << std::hex << library.openRequest.flags;
      EXPECT_EQ(library.openRequest.context, 0u);
    }
    const bool exchanged = c.calls == kWholeExchange || c.calls == kExchangeQueryingTwice;
    if (exchanged) {
      // The caller's header text, completed, goes out as it is.
      EXPECT_EQ(library.send.headers, headers);
      EXPECT_EQ(library.send.headersLength, headers.size());
      EXPECT_EQ(library.send.body, c.sentBody);
      EXPECT_EQ(library.send.bodyLength, c.sentBody.value_or("").size());
      EXPECT_EQ(library.readSizes, (std::vector<DWORD>{1024, 1024}));
      EXPECT_EQ(library.query.level, static_cast<DWORD>(HTTP_QUERY_RAW_HEADERS_CRLF));
      EXPECT_EQ(library.query.length, 5000u);
      EXPECT_EQ(library.queryLengths, c.queryLengths);
      EXPECT_TRUE(library.query.presetBlank);
      EXPECT_FALSE(library.query.index);
    } else {
      EXPECT_EQ(headers, c.headers) << "not completed";
    }
    EXPECT_EQ(std::string(body.begin(), body.end()), c.body);
    EXPECT_EQ(raw, c.rawAfter);
    EXPECT_EQ(received, c.receivedAfter);
    if (c.cookies) {
      EXPECT_EQ(cookies, c.cookiesAfter);
    }
    EXPECT_EQ(postBytes, c.postBytesAfter);
  }
}

}  // namespace
}  // namespace tavrel::web
