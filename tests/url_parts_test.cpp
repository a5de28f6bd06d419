// Taking apart the texts of an HTTP exchange: markers, header lines and URLs,
// including the quirks that the request relies on (hosts found inside the
// scheme, queries without a "/" kept in the host, ports without range test).
#include "web/url_parts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/show_bytes.h"

namespace tavrel::web {
namespace {

using tavrel::test_support::ShowBytes;

// "#引号" in code page 936: the placeholder for a double quote in markers.
#define QUOTE_MARK "#\xD2\xFD\xBA\xC5"

struct BetweenCase {
  const char* text;
  const char* startMarker;
  const char* endMarker;
  Opt<int> startPosition;
  Opt<bool> ignoreCase;
  const char* expected;
};

TEST(TextBetween, CutsBetweenFirstStartMarkerAndNextEndMarker) {
  const BetweenCase cases[] = {
      {"a=1;b=2;", "b=", ";", {}, {}, "2"},
      {"k=1;k=2;", "k=", ";", {}, {}, "1"},
      {"k=1;k=2;", "k=", ";", Given(3), {}, "2"},
      {"k=1;k=2;", "k=", ";", Given(99), {}, ""},
      {"k=1;k=2;", "k=", ";", Given(-4), {}, "1"},
      {"k=1;k=2;", "k=", ";", Given(8), {}, ""},
      {"x name=\"v\" y", "name=" QUOTE_MARK, QUOTE_MARK, {}, {}, "v"},
      {"x name=\"\" y", "name=" QUOTE_MARK, QUOTE_MARK, {}, {}, ""},
      {"a=1;", "z=", ";", {}, {}, ""},          // start marker missing
      {"x;a=1", "a=", ";", {}, {}, ""},         // no end marker after the start marker
      {"a=;", "a=", ";", {}, {}, ""},           // end marker directly behind
      {"abc", "a", "", {}, {}, ""},             // empty end marker
      {"abc", "", "", {}, {}, ""},
      {"abc", "", "c", {}, {}, "ab"},           // empty start marker: from the first byte
      {"abc", "", "c", Given(3), {}, "ab"},
      {"abc", "", "c", Given(4), {}, ""},
      {"ab=", "b=", ";", {}, {}, ""},           // start marker ends the text
      {"", "a", "b", {}, {}, ""},
      {"", "", "", {}, {}, ""},
      {"Set-Cookie: sid=1;", "set-cookie:", ";", {}, {}, ""},
      {"Set-Cookie: sid=1;", "set-cookie:", ";", {}, Given(true), " sid=1"},
      {"<A>x</a>", "<a>", "</A>", {}, Given(true), "x"},
      {"<A>x</a>", "<a>", "</A>", {}, Given(false), ""},
      {"User-Agent: Tav\r\nHost: h\r\n", "User-Agent:", "\r\n", {}, {}, " Tav"},
      // Markers are found at character starts only.
      {"\x81=x=1;", "=", ";", {}, {}, "1"},
      {"a=\x81;b;", "=", ";", {}, {}, "\x81;b"},
      // A placeholder that begins on the second byte of a character is no
      // placeholder: the marker is used as written.
      {"\xB0" QUOTE_MARK "v;", "\xB0" QUOTE_MARK, ";", {}, {}, "v"},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.text) + " between " + ShowBytes(c.startMarker) + " and " + ShowBytes(c.endMarker));
    EXPECT_EQ(TextBetween(c.text, c.startMarker, c.endMarker, c.startPosition, c.ignoreCase), c.expected);
  }
}

TEST(TextBetween, ReadsOnlyTheValuesOfItsOptions) {
  // An option passed as a value without its flag acts like a supplied one.
  EXPECT_EQ(TextBetween("k=1;k=2;", "k=", ";", Opt<int>{3, false}), "2");
  EXPECT_EQ(TextBetween("A=1;", "a=", ";", {}, Opt<bool>{true, false}), "1");
}

TEST(HeaderValue, TakesTrimmedTextAfterFirstColon) {
  const std::pair<Text, Text> cases[] = {
      {"Name:  value  ", "value"},
      {"Host: shop.example.com:81", "shop.example.com:81"},
      {"NoColon", ""},
      {"Name:", ""},
      {"Name:    ", ""},
      {"", ""},
      {":x", "x"},
      {"Name:\tv\r\n", "\tv\r\n"},                      // tab, CR and LF stay
      {"Name: \xA1\xA1v w\xA1\xA1 ", "v w"},            // full-width spaces go
      {"\x81:a: b", "b"},                               // the first colon at a character start
  };
  for (const auto& [line, value] : cases) {
    SCOPED_TRACE(ShowBytes(line));
    EXPECT_EQ(HeaderValue(line), value);
  }
}

struct HostCase {
  const char* url;
  const char* host;
  const char* hostWithPort;
};

TEST(UrlHost, SchemeMethodWithAndWithoutPort) {
  const HostCase cases[] = {
      {"http://shop.example.com/a/b", "shop.example.com", "shop.example.com"},
      {"HTTPS://Shop.Example.COM:444/x", "shop.example.com", "shop.example.com:444"},
      {"shop.example.com:81/x", "shop.example.com", "shop.example.com:81"},
      {"https://shop.example.com", "shop.example.com", "shop.example.com"},
      {"http://shop.example.com?x=1", "shop.example.com?x=1", "shop.example.com?x=1"},
      {"shop.example.com/?u=http://other.example.org/", "other.example.org", "other.example.org"},
      {"http://", "", ""},
      {"https://", "", ""},
      {"", "", ""},
      {"/", "", ""},
      {"shop", "shop", "shop"},
      {"http://h:1:2/", "h", "h:1:2"},
      // Any other scheme is taken for a host behind "http://".
      {"ftp://x/y", "ftp", "ftp:"},
      // Double-byte characters stay as written, their second bytes too; a
      // "/" as a second byte does not end the host.
      {"http://\xD2\xFD.COM/", "\xD2\xFD.com", "\xD2\xFD.com"},
      {"http://\x81\x41" "B.com/", "\x81\x41" "b.com", "\x81\x41" "b.com"},
      {"http://a\x81/b/c", "a\x81/b", "a\x81/b"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.url));
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlHost(c.url, {}, Given(true)), c.hostWithPort);
    EXPECT_EQ(UrlHost(c.url, {}, Given(false)), c.host);
  }
}

TEST(UrlHost, SchemeMethodDomainOnlyKeepsLastTwoLabels) {
  const HostCase cases[] = {
      {"http://a.b.example.com/", "example.com", "example.com"},
      {"http://shop.example.com:81/", "example.com", "example.com:81"},
      {"http://192.168.1.10/", "1.10", "1.10"},
      {"http://shop.example.co.uk/", "co.uk", "co.uk"},
      {"http://localhost/", "localhost", "localhost"},
      {"http://localhost:8080/", "localhost", "localhost:8080"},
      {"http://.example.com/", "example.com", "example.com"},
      {"http://example.com./", "example.com", "example.com"},  // a trailing dot adds no piece
      {"http://a..b/", ".b", ".b"},
      {"http://./", ".", "."},
      {"", "", ""},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.url));
    EXPECT_EQ(UrlHost(c.url, Given(true)), c.host);
    EXPECT_EQ(UrlHost(c.url, Given(true), Given(true)), c.hostWithPort);
  }
}

struct DotCountCase {
  const char* url;
  int count;
  const char* whole;       // domain only false
  const char* domain;      // domain only true
  const char* domainPort;  // domain only true, port kept
};

TEST(UrlHost, DotCountMethodWhenLabelCountSupplied) {
  const DotCountCase cases[] = {
      {"http://a.b.example.com:81/x", INT_MIN, "example.com", "com", "com:81"},
      {"http://a.b.example.com:81/x", -1, "example.com", "com", "com:81"},
      {"http://a.b.example.com:81/x", 0, "example.com", "com", "com:81"},
      {"http://a.b.example.com:81/x", 1, "b.example.com", "example.com", "example.com:81"},
      {"http://a.b.example.com:81/x", 2, "a.b.example.com", "b.example.com", "b.example.com:81"},
      {"http://a.b.example.com:81/x", 3, "a.b.example.com", "a.b.example.com", "a.b.example.com:81"},
      {"http://a.b.example.com:81/x", INT_MAX, "a.b.example.com", "a.b.example.com", "a.b.example.com:81"},
      // The cut at the first "/" comes before a host further on.
      {"shop.example.com/?u=http://other.example.org/", 0, "example.com", "com", "com"},
      {"HTTPS://Shop.Example.com/", 0, "example.com", "com", "com"},
      // A dot in the last byte belongs to the last label.
      {"http://a.b.c./", 0, "b.c.", "c.", "c."},
      {"localhost:8080", 0, "localhost", "localhost", "localhost:8080"},
      {"http://", 0, "", "", ""},
      {"", 0, "", "", ""},
      // Both schemes are removed wherever they stand.
      {"xhttp://a.https://b.c/", 0, "b.c", "c", "c"},
  };
  for (const DotCountCase& c : cases) {
    SCOPED_TRACE(ShowBytes(c.url) + " count " + std::to_string(c.count));
    EXPECT_EQ(UrlHost(c.url, {}, {}, Given(c.count)), c.whole);
    EXPECT_EQ(UrlHost(c.url, Given(false), {}, Given(c.count)), c.whole);
    EXPECT_EQ(UrlHost(c.url, Given(true), {}, Given(c.count)), c.domain);
    EXPECT_EQ(UrlHost(c.url, Given(true), Given(true), Given(c.count)), c.domainPort);
  }
}

TEST(UrlHost, LabelCountFlagChoosesMethodWhateverItsValue) {
  // A value without the flag is not read: the scheme method runs.
  EXPECT_EQ(UrlHost("shop.example.com/?u=http://other.example.org/", {}, {}, Opt<int>{0, false}),
            "other.example.org");
  EXPECT_EQ(UrlHost("http://a.b.example.com/", Given(true), {}, Opt<int>{5, false}), "example.com");
}

TEST(UrlPort, WrittenPortElseSchemeDefault) {
  const std::pair<Text, std::int32_t> cases[] = {
      {"http://shop.example.com/", 80},
      {"HTTPS://shop.example.com/", 443},
      {"shop.example.com:81/", 81},
      {"https://shop.example.com:444/", 444},
      {"http://shop.example.com:abc/", 0},
      {"http://shop.example.com:/", 0},
      {"http://shop.example.com:81x/", 81},
      {"shop.example.com", 80},
      {"", 80},
      {"http://h:1:2/", 2},                  // the last ":"
      {"http://h: 8080/", 8080},             // white space before the digits
      {"http://h:-5/", -5},                  // no range test
      {"http://h:99999/", 99999},
      {"http://h:4294967297/", 1},           // digits beyond 32 bits wrap
      {"http://h:\xA3\xB8\xA3\xB1/", 81},    // full-width digits
      {"http://h?x=1:5", 5},                 // a query without "/" is part of the host
      {"httpsfoo.example.com/", 443},        // the first five letters alone decide
      {"HttpS", 443},
      {"http", 80},
  };
  for (const auto& [url, port] : cases) {
    SCOPED_TRACE(ShowBytes(url));
    EXPECT_EQ(UrlPort(url), port);
  }
}

TEST(UrlPath, FromFirstSlashAfterHost) {
  const std::pair<Text, Text> cases[] = {
      {"http://shop.example.com/a/b?c=d#e", "/a/b?c=d#e"},
      {"http://SHOP.EXAMPLE.COM/Path", "/Path"},
      {"http://shop.example.com:81/a", "/a"},
      {"shop.example.com/a", "/a"},
      {"https://shop.example.com/a?u=http://x/y", "/a?u=http://x/y"},
      {"http://shop.example.com", "/"},
      {"http://shop.example.com?x=1", "/"},
      {"", "/"},
      {"http://t/x", "//t/x"},               // the host t is first found inside the scheme
      {"https://s/x", "//s/x"},
      {"http://", "//"},                     // an empty host is found at the first byte
      {"http://a\x81/b/c", "/c"},            // a "/" as a second byte is skipped
  };
  for (const auto& [url, path] : cases) {
    SCOPED_TRACE(ShowBytes(url));
    EXPECT_EQ(UrlPath(url), path);
  }
}

}  // namespace
}  // namespace tavrel::web
