// Reading what the local test site (tests/site/test_site.py) received, for
// the Windows tests. It talks to the site over plain Winsock, never through
// the internet library, so it leaves that library's cookie store and cache
// alone. The site's hosts come from the build (TAVREL_BOOKING_HOST,
// TAVREL_LANDING_HOST, TAVREL_TEST_PROXY).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::test_support {

// One request as a server of the site received it.
struct LoggedRequest {
  std::string server;       // "booking", "landing" or "proxy"
  std::string requestLine;  // e.g. "GET /t/echo HTTP/1.1"
  std::string method;
  std::string target;       // as written in the request line
  std::vector<std::string> headerLines;  // in order, exactly as sent
  std::string body;

  // The value (trimmed) of the first header with this name, any letter case.
  std::optional<std::string> Header(std::string_view name) const;
  // The values of every header with this name, in order.
  std::vector<std::string> Headers(std::string_view name) const;
  // The header lines joined by "\r\n".
  std::string HeaderBlock() const;
};

// The captcha endpoint's path, before the item number and the time stamp.
inline constexpr char kCaptchaPath[] = "/productv2/codeverify/operate/authcode/a/";

// "host[:port]" of the site's servers, as configured for this build.
std::string BookingHost();
std::string LandingHost();
std::string ProxyAddress();

// "http://" + BookingHost() + path (and likewise for the landing host).
std::string BookingUrl(std::string_view path);
std::string LandingUrl(std::string_view path);

// A plain GET over Winsock to "host[:port]"; the response body, or nothing
// when the server cannot be reached or the response is not a 200.
std::optional<std::string> PlainGet(const std::string& hostPort, const std::string& path);

// Splits the site's log dump into requests.
std::vector<LoggedRequest> ParseLog(std::string_view dump);

// The site's log since its last reset (empty when the site cannot be reached).
std::vector<LoggedRequest> FetchLog(const std::string& hostPort = BookingHost());
// Empties the site's log; false when the site cannot be reached.
bool ResetLog(const std::string& hostPort = BookingHost());
// How the captcha endpoint answers from now on: "png", "404", "hangup" or
// "hold" (see tests/site/test_site.py); false when the site cannot be reached.
bool SetCaptchaMode(const std::string& mode);

// The requests of one server whose target contains `targetPart`.
std::vector<LoggedRequest> RequestsTo(const std::vector<LoggedRequest>& log, std::string_view server,
                                      std::string_view targetPart);

}  // namespace tavrel::test_support
