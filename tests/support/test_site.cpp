/*
 * Talks to the local test site over raw sockets and turns its request log into LoggedRequest
 * values. PlainGet is the one transport: it starts Winsock once, connects to a numeric address,
 * sends a GET with Connection: close and reads until the server closes. It accepts only a 200
 * whose body matches any Content-Length. FetchLog, ResetLog and SetCaptchaMode are PlainGet calls
 * on the site's /__test paths. ParseLog splits the log dump into records, and the header accessors
 * search those records through ValuesOf.
 */
#include "tests/support/test_site.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace tavrel::test_support {
namespace {

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values, which
// tolower does not accept.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The header lines' values whose name matches, in order.
std::vector<std::string> ValuesOf(const std::vector<std::string>& lines, std::string_view name) {
  std::vector<std::string> values;
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (SameNameIgnoringCase(TrimSpaces(std::string_view(line).substr(0, colon)), name)) {
      values.emplace_back(TrimSpaces(std::string_view(line).substr(colon + 1)));
    }
  }
  return values;
}

void StartWinsock() {
  static std::once_flag once;
  // call_once starts Winsock a single time, even if calls arrive at once. The result of WSAStartup
  // is not checked.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Closes the socket on every return path of PlainGet.
class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Connects to a numeric "host[:port]" (port 80 when none); no name lookup.
SOCKET Connect(const std::string& hostPort) {
  const std::size_t colon = hostPort.find(':');
  const std::string host = hostPort.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : hostPort.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric host and port only, so no DNS lookup takes place; IPv4 only, and only the first
  // address returned is tried.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return INVALID_SOCKET;
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s != INVALID_SOCKET) {
    // Both directions time out after 10 s, so the read loop in PlainGet ends even when the site
    // holds a connection open, for example in captcha mode "hold".
    DWORD timeoutMs = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
    if (connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  return s;
}

}  // namespace

std::optional<std::string> LoggedRequest::Header(std::string_view name) const {
  std::vector<std::string> values = ValuesOf(headerLines, name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::vector<std::string> LoggedRequest::Headers(std::string_view name) const { return ValuesOf(headerLines, name); }

std::string LoggedRequest::HeaderBlock() const {
  std::string block;
  for (std::size_t i = 0; i < headerLines.size(); ++i) {
    if (i > 0) block += "\r\n";
    block += headerLines[i];
  }
  return block;
}

// The site's addresses are string macros fixed by the build.
std::string BookingHost() { return TAVREL_BOOKING_HOST; }
std::string LandingHost() { return TAVREL_LANDING_HOST; }
std::string ProxyAddress() { return TAVREL_TEST_PROXY; }
std::string BookingUrl(std::string_view path) { return "http://" + BookingHost() + std::string(path); }
std::string LandingUrl(std::string_view path) { return "http://" + LandingHost() + std::string(path); }

std::optional<std::string> PlainGet(const std::string& hostPort, const std::string& path) {
  StartWinsock();
  Socket s(Connect(hostPort));
  if (s.get() == INVALID_SOCKET) return std::nullopt;
  // Connection: close lets the server end the response by closing the connection, which is how the
  // read loop below knows the response is complete.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
  if (send(s.get(), request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    return std::nullopt;
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    const int got = recv(s.get(), buffer, sizeof buffer, 0);
    // Zero means the server closed, a negative value an error or the time-out; both end the read
    // with whatever has arrived.
    if (got <= 0) break;
    response.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t headEnd = response.find("\r\n\r\n");
  // The status line must begin with exactly "HTTP/1.1 200"; any other status or version gives
  // nothing.
  if (headEnd == std::string::npos || response.compare(0, 12, "HTTP/1.1 200") != 0) return std::nullopt;
  std::string body = response.substr(headEnd + 4);
  std::vector<std::string> lines;
  // The header lines run from just after the status line's CRLF up to the blank line at headEnd.
  for (std::size_t at = response.find("\r\n") + 2; at < headEnd;) {
    const std::size_t end = response.find("\r\n", at);
    lines.push_back(response.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> length = ValuesOf(lines, "Content-Length");
  // A missing Content-Length is accepted. One that is present must equal the body's size, so a
  // read cut short by the time-out is refused.
  if (!length.empty() && std::strtoull(length.front().c_str(), nullptr, 10) != body.size()) return std::nullopt;
  return body;
}

std::vector<LoggedRequest> ParseLog(std::string_view dump) {
  std::vector<LoggedRequest> log;
  std::size_t at = 0;
  while (at < dump.size()) {
    // "=== <server> <length>\r\n" <length raw bytes> "\r\n"
    const std::size_t lineEnd = dump.find("\r\n", at);
    // A malformed record ends parsing, and the records before it are kept.
    if (dump.compare(at, 4, "=== ") != 0 || lineEnd == std::string_view::npos) break;
    const std::string_view intro = dump.substr(at + 4, lineEnd - at - 4);
    const std::size_t space = intro.rfind(' ');
    if (space == std::string_view::npos) break;
    // The length is the field after the last space, so the server name may itself contain spaces.
    // For example, "=== booking 18" gives server "booking" and 18 raw bytes.
    const auto length = static_cast<std::size_t>(std::strtoull(std::string(intro.substr(space + 1)).c_str(), nullptr, 10));
    // A record whose bytes run past the end of the dump stops parsing.
    if (lineEnd + 2 + length > dump.size()) break;
    const std::string_view raw = dump.substr(lineEnd + 2, length);
    // Steps over the CRLF that follows the raw bytes without checking it.
    at = lineEnd + 2 + length + 2;

    LoggedRequest request;
    request.server = std::string(intro.substr(0, space));
    const std::size_t headEnd = raw.find("\r\n\r\n");
    const std::string_view head = raw.substr(0, headEnd);
    // Without a blank line, the whole raw text counts as head and the body is empty.
    request.body = headEnd == std::string_view::npos ? std::string() : std::string(raw.substr(headEnd + 4));
    std::size_t pos = 0;
    bool first = true;
    // The last line has no CRLF after it, so end falls back to head.size() and pos then passes the
    // end. An empty head still yields one empty request line.
    while (pos <= head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      const std::string line(head.substr(pos, end - pos));
      if (first) {
        request.requestLine = line;
        first = false;
      } else {
        request.headerLines.push_back(line);
      }
      pos = end + 2;
    }
    const std::size_t sp1 = request.requestLine.find(' ');
    const std::size_t sp2 = request.requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    request.method = request.requestLine.substr(0, sp1);
    // For example, "GET /t/echo HTTP/1.1" gives sp1 3 and sp2 11, so the method is "GET" and the
    // target is the 7 bytes "/t/echo". With only one space, sp2 is npos and the target runs to the
    // end.
    if (sp1 != std::string::npos) request.target = request.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    log.push_back(std::move(request));
  }
  return log;
}

std::vector<LoggedRequest> FetchLog(const std::string& hostPort) {
  std::optional<std::string> dump = PlainGet(hostPort, "/__test/log");
  // An unreachable site or a non-200 answer looks the same as a log with no requests.
  return dump ? ParseLog(*dump) : std::vector<LoggedRequest>{};
}

bool ResetLog(const std::string& hostPort) { return PlainGet(hostPort, "/__test/reset").has_value(); }

bool SetCaptchaMode(const std::string& mode) {
  // Always addressed to the booking host, unlike FetchLog and ResetLog, which take the host as a
  // parameter.
  return PlainGet(BookingHost(), "/__test/captcha?mode=" + mode).has_value();
}

std::vector<LoggedRequest> RequestsTo(const std::vector<LoggedRequest>& log, std::string_view server,
                                      std::string_view targetPart) {
  std::vector<LoggedRequest> found;
  for (const LoggedRequest& request : log) {
    // The server must match exactly, while the target only has to contain `targetPart`, so "/t"
    // also matches "/t/echo".
    if (request.server == server && request.target.find(targetPart) != std::string::npos) found.push_back(request);
  }
  return found;
}

}  // namespace tavrel::test_support
