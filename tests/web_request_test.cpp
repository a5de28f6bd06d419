// The HTTP request against the local test site: what the server received
// (request line, header lines in order, body), what came back in the
// caller's variables, and the proxy's log.
#include "web/web_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_site.h"

namespace tavrel::web {
namespace {

using tavrel::test_support::BookingHost;
using tavrel::test_support::BookingUrl;
using tavrel::test_support::FetchLog;
using tavrel::test_support::LoggedRequest;
using tavrel::test_support::ProxyAddress;
using tavrel::test_support::RequestsTo;

constexpr char kFormType[] = "application/x-www-form-urlencoded";

std::string AsString(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

ByteBuffer AsBytes(const std::string& s) { return ByteBuffer(s.begin(), s.end()); }

// The one request that `server` received for a target containing `part`.
LoggedRequest OnlyRequest(std::string_view server, std::string_view part) {
  std::vector<LoggedRequest> found = RequestsTo(FetchLog(), server, part);
  EXPECT_EQ(found.size(), 1u) << "requests to " << server << " for " << part;
  return found.empty() ? LoggedRequest{} : found.front();
}

// The header lines that the request routine writes or chooses, in the order
// they went out; the library's own lines (Host, Cache-Control, ...) left out.
std::vector<std::string> OwnLines(const LoggedRequest& request) {
  static const std::vector<std::string> names = {"accept", "referer", "accept-language", "content-type", "cookie",
                                                 "user-agent"};
  std::vector<std::string> lines;
  for (const std::string& line : request.headerLines) {
    std::string name = line.substr(0, line.find(':'));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& n : names) {
      if (name == n) lines.push_back(line);
    }
  }
  return lines;
}

// How many requests `server` received for exactly this target.
std::size_t CountExact(std::string_view server, const std::string& target) {
  std::size_t n = 0;
  for (const LoggedRequest& request : FetchLog()) {
    if (request.server == server && request.target == target) ++n;
  }
  return n;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tavrel::test_support::ResetLog()) << "the test site does not answer"; }
};

TEST_F(WebRequestTest, PlainGetCompletesTheHeaderTextAndSendsItInOrder) {
  const Text url = BookingUrl("/t/echo/plain?q=1");
  Text headers;
  const ByteBuffer body = WebRequest(url, {}, {}, {}, {}, GivenRef(headers));

  const Text expected = "Accept: */*\r\nReferer: " + url +
                        "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
  EXPECT_EQ(headers, expected);

  const LoggedRequest seen = OnlyRequest("booking", "/t/echo/plain");
  EXPECT_EQ(seen.requestLine, "GET /t/echo/plain?q=1 HTTP/1.1");
  EXPECT_EQ(seen.Header("Host"), BookingHost());
  EXPECT_EQ(seen.Header("User-Agent"), std::string(kDefaultUserAgent));
  std::vector<std::string> own;
  for (const std::string& line : OwnLines(seen)) {
    if (line.rfind("User-Agent:", 0) != 0 && line.rfind("Cookie:", 0) != 0) own.push_back(line);
  }
  EXPECT_EQ(own, (std::vector<std::string>{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
                                           std::string("Content-Type: ") + kFormType}));
  EXPECT_EQ(seen.body, "");
  // The echo route answers with the request as it arrived.
  EXPECT_EQ(AsString(body).substr(0, seen.requestLine.size()), seen.requestLine);
}

TEST_F(WebRequestTest, HeaderCompletionAppendsOnlyTheMissingLines) {
  struct Case {
    const char* name;
    Text headers;
    Text cookies;  // empty: no cookie text given
    Text appended; // what the routine adds behind the caller's text; {url} is the URL
  };
  const std::vector<Case> cases = {
      {"lower-case accept is not the accept line", "accept: text/html", "",
       "\r\nAccept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\nContent-Type: " + std::string(kFormType)},
      {"referer inside another name counts", "X-Referer: elsewhere", "",
       "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: " + std::string(kFormType)},
      {"every line present", "Accept: a/b\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: text/plain", "", ""},
      {"a trailing CRLF leaves an empty line", "X-A: 1\r\n", "",
       "\r\nAccept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\nContent-Type: " + std::string(kFormType)},
      {"a cookie text adds its line even beside the caller's",
       "Cookie: mine=1\r\nAccept: */*\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: text/plain", "c=2",
       "\r\nCookie: c=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text url = BookingUrl("/t/echo/complete");
    Text headers = c.headers;
    Text cookies = c.cookies;
    if (c.cookies.empty()) {
      WebRequest(url, {}, {}, {}, {}, GivenRef(headers));
    } else {
      WebRequest(url, {}, {}, GivenRef(cookies), {}, GivenRef(headers));
    }
    Text appended = c.appended;
    const std::size_t at = appended.find("{url}");
    if (at != Text::npos) appended.replace(at, 5, url);
    EXPECT_EQ(headers, c.headers + appended);
  }
}

TEST_F(WebRequestTest, HeaderLinesOfTheCallerReachTheServer) {
  Text headers = "X-Referer: elsewhere\r\nX-Order: 1";
  WebRequest(BookingUrl("/t/echo/callerlines"), {}, {}, {}, {}, GivenRef(headers));
  const LoggedRequest seen = OnlyRequest("booking", "/t/echo/callerlines");
  EXPECT_EQ(seen.Header("X-Referer"), "elsewhere");
  EXPECT_EQ(seen.Header("X-Order"), "1");
  EXPECT_FALSE(seen.Header("Referer").has_value()) << seen.HeaderBlock();
  EXPECT_EQ(seen.Header("Accept-Language"), "zh-cn");
}

TEST_F(WebRequestTest, UserAgentOnTheWire) {
  struct Case {
    const char* name;
    Text headers;
    Text agent;
  };
  const std::vector<Case> cases = {
      {"none named: the default", "", kDefaultUserAgent},
      {"named exactly, more lines behind", "User-Agent:  TavrelProbe/1.0 \r\nX-A: 1", "TavrelProbe/1.0"},
      {"only line, no CRLF behind", "User-Agent: OnlyLine/2", "OnlyLine/2"},
      {"lower-case name", "user-agent: lower/3", "lower/3"},
      // The name inside another line's value: the session's agent is what
      // goes out, as no User-Agent line of the caller's replaces it.
      {"named inside a value", "X-Note: User-Agent: Inner/5\r\nX-B: 2", "Inner/5"},
      {"lower-case inside a value: the text after the first colon", "X-Note: user-agent: tiny/4",
       "user-agent: tiny/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tavrel::test_support::ResetLog());
    Text headers = c.headers;
    WebRequest(BookingUrl("/t/echo/agent"), {}, {}, {}, {}, GivenRef(headers));
    const LoggedRequest seen = OnlyRequest("booking", "/t/echo/agent");
    EXPECT_EQ(seen.Headers("User-Agent"), std::vector<std::string>{c.agent}) << seen.HeaderBlock();
  }
}

TEST_F(WebRequestTest, BodiesFollowTheMethodValue) {
  struct Case {
    const char* name;
    int method;
    Text postText;
    ByteBuffer postBytes;     // the caller's variable before
    const char* requestLine;  // what the server saw
    std::string wireBody;
    ByteBuffer postBytesAfter;
  };
  const ByteBuffer binary = {0x00, 0x01, 0xFF, 'z', '\r', '\n'};
  const std::vector<Case> cases = {
      {"POST fills empty post bytes from the post text", 1, "a=1&b=2", {}, "POST /t/echo/body HTTP/1.1", "a=1&b=2",
       AsBytes("a=1&b=2")},
      {"POST sends given post bytes and ignores the text", 1, "ignored", binary, "POST /t/echo/body HTTP/1.1",
       AsString(binary), binary},
      {"POST with neither sends an empty body", 1, "", {}, "POST /t/echo/body HTTP/1.1", "", {}},
      {"method 2 is a GET that carries the body", 2, "m=2", {}, "GET /t/echo/body HTTP/1.1", "m=2", AsBytes("m=2")},
      {"method 0 sends no body and leaves the bytes", 0, "zzz", {}, "GET /t/echo/body HTTP/1.1", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tavrel::test_support::ResetLog());
    ByteBuffer postBytes = c.postBytes;
    Text headers;
    WebRequest(BookingUrl("/t/echo/body"), Given(c.method), Given(c.postText), {}, {}, GivenRef(headers), {}, {},
               GivenRef(postBytes));
    EXPECT_EQ(postBytes, c.postBytesAfter);
    const LoggedRequest seen = OnlyRequest("booking", "/t/echo/body");
    EXPECT_EQ(seen.requestLine, c.requestLine);
    EXPECT_EQ(seen.body, c.wireBody);
    EXPECT_EQ(seen.Header("Content-Type"), kFormType);
    if (!c.wireBody.empty()) {
      EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.wireBody.size()));
    }
  }
}

TEST_F(WebRequestTest, EachRequestGoesToTheServerNotTheCache) {
  const Text url = BookingUrl("/t/header/cacheable?h=Cache-Control:%20max-age=3600");
  EXPECT_EQ(AsString(WebRequest(url)), "headers");
  EXPECT_EQ(AsString(WebRequest(url)), "headers");
  EXPECT_EQ(RequestsTo(FetchLog(), "booking", "/t/header/cacheable").size(), 2u);
}

TEST_F(WebRequestTest, ThePlatformCookieStoreIsUsedOnlyWithoutACookieText) {
  // Stored by the platform: the request gave no cookie text.
  Text received = "stale";
  WebRequest(BookingUrl("/t/header/store?h=Set-Cookie:%20stored=1;%20path=/t/echo/store"), {}, {}, {},
             GivenRef(received));
  EXPECT_EQ(received, "stored=1");

  WebRequest(BookingUrl("/t/echo/store/plain"));
  const LoggedRequest plain = OnlyRequest("booking", "/t/echo/store/plain");
  ASSERT_TRUE(plain.Header("Cookie").has_value()) << plain.HeaderBlock();
  EXPECT_NE(plain.Header("Cookie")->find("stored=1"), std::string::npos);

  // A cookie text of our own switches the store off: only our line goes out.
  Text cookies = "own=2";
  WebRequest(BookingUrl("/t/echo/store/own"), {}, {}, GivenRef(cookies));
  EXPECT_EQ(OnlyRequest("booking", "/t/echo/store/own").Headers("Cookie"), std::vector<std::string>{"own=2"});

  // Supplied but empty: no Cookie line at all.
  Text empty;
  WebRequest(BookingUrl("/t/echo/store/empty"), {}, {}, GivenRef(empty));
  EXPECT_FALSE(OnlyRequest("booking", "/t/echo/store/empty").Header("Cookie").has_value());

  // With the store off, what the response sets is not stored either.
  Text mine = "m=1";
  WebRequest(BookingUrl("/t/header/nostore?h=Set-Cookie:%20unstored=1;%20path=/t/echo/nostore"), {}, {},
             GivenRef(mine));
  EXPECT_EQ(mine, "unstored=1; m=1");
  WebRequest(BookingUrl("/t/echo/nostore/after"));
  const LoggedRequest after = OnlyRequest("booking", "/t/echo/nostore/after");
  EXPECT_EQ(after.Header("Cookie").value_or("").find("unstored"), std::string::npos) << after.HeaderBlock();
}

TEST_F(WebRequestTest, SetCookieLinesAreNormalisedCollectedAndMerged) {
  // One line with attributes, one in lower case without any ";", and one whose
  // text before the ";" is blank.
  const Text url = BookingUrl(
      "/t/header/collect?h=Set-Cookie:%20a=1;%20path=/t/none&h=set-cookie:%20b=2&h=SET-COOKIE:%20%20;%20path=/t/none");
  struct Case {
    const char* name;
    bool supplyCookies;
    Text receivedAfter;
    Text cookiesAfter;
  };
  const std::vector<Case> cases = {
      {"cookie text omitted: items joined by \"; \"", false, "a=1; b=2; ", "k=0; a=9"},
      {"cookie text supplied: merged, received without spaces", true, "a=1;b=2;", "a=1; b=2; k=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text cookies = "k=0; a=9";
    Text received = "stale";
    Text raw = "stale";
    if (c.supplyCookies) {
      WebRequest(url, {}, {}, GivenRef(cookies), GivenRef(received), {}, GivenRef(raw));
    } else {
      WebRequest(url, {}, {}, {}, GivenRef(received), {}, GivenRef(raw));
    }
    EXPECT_EQ(received, c.receivedAfter);
    EXPECT_EQ(cookies, c.cookiesAfter);
    EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
    EXPECT_EQ(Count(raw, "Set-Cookie"), 3) << raw;
    EXPECT_EQ(Count(raw, "set-cookie") + Count(raw, "SET-COOKIE"), 0) << raw;
    EXPECT_NE(raw.find("Set-Cookie: a=1; path=/t/none\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Set-Cookie: b=2\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find('\0'), std::string::npos);
    EXPECT_EQ(raw.back(), '\n') << "nothing behind the headers";
  }
}

TEST_F(WebRequestTest, AnEmptyCookieTextThatWasSuppliedTakesTheCookiesSet) {
  Text cookies;
  Text received = "stale";
  WebRequest(BookingUrl("/t/header/emptytext?h=Set-Cookie:%20a=1;%20path=/t/none"), {}, {}, GivenRef(cookies),
             GivenRef(received));
  EXPECT_FALSE(OnlyRequest("booking", "/t/header/emptytext").Header("Cookie").has_value());
  EXPECT_EQ(received, "a=1");
  EXPECT_EQ(cookies, "a=1");
}

TEST_F(WebRequestTest, NoSetCookieLineLeavesTheReceivedCookiesEmpty) {
  Text received = "stale";
  Text cookies = "a=1; b=2";
  WebRequest(BookingUrl("/t/echo/nocookie"), {}, {}, GivenRef(cookies), GivenRef(received));
  EXPECT_EQ(received, "");
  EXPECT_EQ(cookies, "a=1; b=2");
}

TEST_F(WebRequestTest, RawHeadersAreReadWholeWhetherOrNotTheyFitTheFirstBuffer) {
  // Each cookie line of the route takes some 67 bytes: 60 lines fit the
  // 5000-byte raw-header buffer, 90 do not and are asked for again with the
  // size that the query reports, so that no cookie is lost. A cookie text is
  // supplied, so that none of these cookies reaches the store.
  for (int cookieLines : {60, 90}) {
    SCOPED_TRACE(cookieLines);
    Text cookies = "k=1;k=2";
    Text raw, received = "stale";
    const ByteBuffer body = WebRequest(BookingUrl("/t/cookies?n=" + std::to_string(cookieLines)), {}, {},
                                       GivenRef(cookies), GivenRef(received), {}, GivenRef(raw));
    EXPECT_EQ(AsString(body), "cookies");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw.substr(0, 100);
    EXPECT_EQ(raw.size() > 5000u, cookieLines == 90) << raw.size();
    EXPECT_EQ(Count(raw, "Set-Cookie: "), cookieLines);
    EXPECT_NE(raw.find("Content-Length: 7\r\n"), std::string::npos) << "the lines after the cookies are there";
    // After the merge the received items are joined by ";" alone; the merged
    // text has them first, then the caller's first k.
    Text joined, merged;
    for (int i = 0; i < cookieLines; ++i) {
      char item[64];
      std::snprintf(item, sizeof item, "c%03d=", i);
      std::string value;
      for (int k = 0; k < 10; ++k) {
        char part[8];
        std::snprintf(part, sizeof part, "v%03d", i);
        value += part;
      }
      joined += (i > 0 ? ";" : "") + (item + value);
      merged += item + value + "; ";
    }
    EXPECT_EQ(received, joined);
    EXPECT_EQ(cookies, merged + "k=1");
  }
}

TEST_F(WebRequestTest, RedirectsAreFollowedUnlessRefused) {
  const Text url = BookingUrl("/t/redirect?to=/t/echo/redirected");
  {
    Text raw;
    const ByteBuffer body = WebRequest(url, {}, {}, {}, {}, {}, GivenRef(raw));
    EXPECT_EQ(AsString(body).rfind("GET /t/echo/redirected HTTP/1.1\r\n", 0), 0u) << AsString(body);
    EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
    EXPECT_EQ(CountExact("booking", "/t/echo/redirected"), 1u);
  }
  ASSERT_TRUE(tavrel::test_support::ResetLog());
  {
    Text raw, received;
    const ByteBuffer body = WebRequest(url, {}, {}, {}, GivenRef(received), {}, GivenRef(raw), Given(true));
    EXPECT_EQ(AsString(body), "redirect body");
    EXPECT_EQ(raw.rfind("HTTP/1.1 302", 0), 0u) << raw;
    EXPECT_NE(raw.find("Location: /t/echo/redirected\r\n"), std::string::npos) << raw;
    EXPECT_EQ(received, "redir=1");
    EXPECT_EQ(CountExact("booking", "/t/echo/redirected"), 0u);
  }
}

TEST_F(WebRequestTest, AnErrorStatusStillGivesItsBodyAndHeaders) {
  Text raw;
  const ByteBuffer body = WebRequest(BookingUrl("/t/missing/page"), {}, {}, {}, {}, {}, GivenRef(raw));
  EXPECT_EQ(raw.rfind("HTTP/1.1 404", 0), 0u) << raw;
  EXPECT_NE(AsString(body).find("<h1>Not Found</h1>"), std::string::npos) << AsString(body);
}

TEST_F(WebRequestTest, TheWholeBodyArrivesInOrder) {
  // The site's big body: chunk k of 64 KiB is a base block rotated by k bytes.
  constexpr std::size_t kChunk = 65536;
  constexpr std::size_t kMiB = 3;
  std::vector<unsigned char> base(kChunk);
  for (std::size_t m = 0; m < kChunk; ++m) base[m] = static_cast<unsigned char>((m * 31 + m / 251) & 0xFF);
  const ByteBuffer body = WebRequest(BookingUrl("/t/big?mib=" + std::to_string(kMiB)));
  ASSERT_EQ(body.size(), kMiB * 1024 * 1024);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != base[(i % kChunk + i / kChunk) % kChunk]) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);

  // A body that comes in pieces with pauses between them is read to its end.
  EXPECT_EQ(AsString(WebRequest(BookingUrl("/t/slow?ms=300&parts=4"))), "slow\nslow\nslow\nslow\n");
}

TEST_F(WebRequestTest, TheProxyIsUsedOnlyWhenGiven) {
  const std::string proxy = ProxyAddress();
  {
    // The landing host, which no other case here asks directly: the library
    // may send a proxied request over a connection to the same host that it
    // still keeps open from a direct request.
    const Text url = tavrel::test_support::LandingUrl("/t/echo/viaproxy");
    const ByteBuffer body = WebRequest(url, {}, {}, {}, {}, {}, {}, {}, {}, Given(proxy));
    const LoggedRequest atProxy = OnlyRequest("proxy", "/t/echo/viaproxy");
    EXPECT_EQ(atProxy.method, "GET");
    EXPECT_EQ(atProxy.target.rfind("http://" + tavrel::test_support::LandingHost(), 0), 0u) << atProxy.target;
    EXPECT_EQ(atProxy.Header("Referer"), url);
    EXPECT_EQ(atProxy.Header("Accept-Language"), "zh-cn");
    // The proxy forwarded it, and the answer came back through it.
    EXPECT_EQ(CountExact("landing", "/t/echo/viaproxy"), 1u);
    EXPECT_EQ(AsString(body).rfind("GET /t/echo/viaproxy HTTP/1.1\r\n", 0), 0u) << AsString(body);
  }
  {
    WebRequest(BookingUrl("/t/echo/direct"));
    EXPECT_EQ(RequestsTo(FetchLog(), "proxy", "/t/echo/direct").size(), 0u);
    EXPECT_EQ(CountExact("booking", "/t/echo/direct"), 1u);
  }
  {
    // An https URL hands the proxy text over as it is (a proxy for every
    // scheme), so the tunnel is asked of the proxy; the site speaks no TLS,
    // so nothing comes back.
    const Text url = "HTTPS://" + BookingHost() + "/t/echo/secure";
    const ByteBuffer body = WebRequest(url, {}, {}, {}, {}, {}, {}, {}, {}, Given(proxy));
    const std::vector<LoggedRequest> tunnels = RequestsTo(FetchLog(), "proxy", BookingHost() + ":443");
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels.front().method, "CONNECT");
    EXPECT_TRUE(RequestsTo(FetchLog(), "booking", "/t/echo/secure").empty());
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(WebRequestTest, OnceOpenAFailedExchangeStillRunsToTheEnd) {
  struct Case {
    const char* name;
    Text url;
    std::string body;
    bool headersReceived;
  };
  const std::vector<Case> cases = {
      {"nothing listening", "http://" + BookingHost() + ":1/t/echo/none", "", false},
      {"the connection closes part-way", BookingUrl("/t/cut?total=100000&send=5000"), std::string(5000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text cookies = "k=1; j=2";
    Text received = "stale";
    Text raw = "stale";
    Text headers;
    const ByteBuffer body =
        WebRequest(c.url, {}, {}, GivenRef(cookies), GivenRef(received), GivenRef(headers), GivenRef(raw));
    EXPECT_EQ(AsString(body), c.body);
    EXPECT_EQ(headers.rfind("Accept: */*\r\nReferer: " + c.url, 0), 0u) << "completed once open";
    if (c.headersReceived) {
      EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
    } else {
      // The query fails (5000 blanks) or gives a header text without any
      // status line, whichever the library does; either way no cookie.
      EXPECT_TRUE(raw == std::string(5000, ' ') || raw.find("HTTP/") == std::string::npos) << raw;
    }
    EXPECT_EQ(received, "");
    EXPECT_EQ(cookies, "k=1; j=2") << "merged with nothing";
  }
}

TEST_F(WebRequestTest, ARequestThatCannotBeOpenedChangesNothing) {
  // No host: the connection cannot be opened.
  for (const Text& url : {Text("http:///t/echo"), Text("")}) {
    SCOPED_TRACE(url);
    Text cookies = "k=1";
    Text received = "r=1";
    Text headers = "X-A: 1";
    Text raw = "raw";
    ByteBuffer postBytes;
    const ByteBuffer body = WebRequest(url, Given(1), Given(Text("p=1")), GivenRef(cookies), GivenRef(received),
                                       GivenRef(headers), GivenRef(raw), {}, GivenRef(postBytes));
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(cookies, "k=1");
    EXPECT_EQ(received, "r=1");
    EXPECT_EQ(headers, "X-A: 1");
    EXPECT_EQ(raw, "raw");
    EXPECT_TRUE(postBytes.empty());
  }
  EXPECT_TRUE(FetchLog().empty());
}

TEST_F(WebRequestTest, CaptchaImageComesWithItsCookies) {
  Text received;
  const ByteBuffer body =
      WebRequest(BookingUrl("/productv2/codeverify/operate/authcode/a/5/1700000000123"), {}, {}, {},
                 GivenRef(received));
  ASSERT_GT(body.size(), 8u);
  EXPECT_EQ(AsString(body).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(received, "captcha_item=5; captcha_stamp=1700000000123");
}

}  // namespace
}  // namespace tavrel::web
