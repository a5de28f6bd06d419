// The HTTP request against the local test site: what the server received
// (request line, header lines in order, body), what came back in the
// caller's variables, and the proxy's log.
#include "web/web_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_site.h"

namespace tavrel::web {
namespace {

using tavrel::testing::BookingHost;
using tavrel::testing::BookingUrl;
using tavrel::testing::FetchLog;
using tavrel::testing::LoggedRequest;
using tavrel::testing::ProxyAddress;
using tavrel::testing::RequestsTo;

constexpr char kFormType[] = "application/x-www-form-urlencoded";

std::string AsString(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

[[maybe_unused]] ByteBuffer AsBytes(const std::string& s) { return ByteBuffer(s.begin(), s.end()); }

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

[[maybe_unused]] int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tavrel::testing::ResetLog()) << "the test site does not answer"; }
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tavrel::testing::ResetLog());
    Text headers = c.headers;
    WebRequest(BookingUrl("/t/echo/agent"), {}, {}, {}, {}, GivenRef(headers));
    const LoggedRequest seen = OnlyRequest("booking", "/t/echo/agent");
    EXPECT_EQ(seen.Headers("User-Agent"), std::vector<std::string>{c.agent}) << seen.HeaderBlock();
  }
}

}  // namespace
}  // namespace tavrel::web
