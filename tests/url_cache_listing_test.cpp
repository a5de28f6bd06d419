// Listing the URL cache of the test's own Wine prefix, and the process-wide
// block that the entries are fetched into. The cache is filled and emptied
// straight through the internet library, apart from the code under test.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bound_api.h"
#include "tests/support/platform_seam.h"
#include "web/url_cache_listing.h"

namespace tavrel::web {
namespace {

// Every source URL in the cache, in the enumeration's order, read with a
// buffer of the caller's own.
std::vector<std::string> CacheUrls() {
  // Entries are read with a buffer of this function's own, so the process-wide block used by the
  // code under test is never touched while a test takes its reference list.
  std::vector<std::string> urls;
  // A fixed 64 KiB buffer. An entry larger than this makes the first or next call fail, which ends
  // the list early; the 6000-byte test URL fits well inside it.
  std::vector<char> entry(64 * 1024);
  // The size is both in and out: each call writes back the size of the entry, so it has to be
  // reset to the full buffer before every further call.
  DWORD size = static_cast<DWORD>(entry.size());
  auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(entry.data());
  // A null pattern enumerates every entry. The test below expects that to include the "Cookie:"
  // entries. A null handle means an empty cache or a failed first fetch, and both give an empty
  // list.
  HANDLE enumeration = ::FindFirstUrlCacheEntryA(nullptr, info, &size);
  if (enumeration == nullptr) return urls;
  // The cap of 10000 bounds the walk if the enumeration never reports its end.
  for (int i = 0; i < 10000; ++i) {
    // The source URL points into the same buffer, so it is copied into a string before the next
    // call overwrites it.
    urls.emplace_back(info->lpszSourceUrlName);
    size = static_cast<DWORD>(entry.size());
    // Any failure, whether the end of the list or an entry too big for the buffer, stops the walk.
    if (!::FindNextUrlCacheEntryA(enumeration, info, &size)) break;
  }
  ::FindCloseUrlCache(enumeration);
  return urls;
}

// Deletes each listed URL, then lists again to prove the cache is empty.
void ClearCache() {
  for (const std::string& url : CacheUrls()) ::DeleteUrlCacheEntryA(url.c_str());
  // An ASSERT inside a helper returns only from the helper. The calling test goes on, but it is
  // already marked as failed.
  ASSERT_EQ(CacheUrls(), std::vector<std::string>{}) << "the cache could not be emptied";
}

// A cached response without a file of its own.
void CacheUrl(const std::string& url) {
  // There is no local file, both times are zero and there are no headers. The entry exists only as
  // a URL, which is enough for an enumeration to report it.
  ASSERT_TRUE(::CommitUrlCacheEntryA(url.c_str(), nullptr, FILETIME{}, FILETIME{}, NORMAL_CACHE_ENTRY, nullptr, 0,
                                     nullptr, nullptr))
      << url;
}

// A cached response with its body in a cache file and its headers.
void CacheResponse(const std::string& url, const std::string& body) {
  // CreateUrlCacheEntryA reserves a file name in the cache folder with the extension "png" and
  // writes it into path. An expected size of 0 leaves the size open.
  char path[MAX_PATH] = {};
  ASSERT_TRUE(::CreateUrlCacheEntryA(url.c_str(), 0, "png", path, 0)) << url;
  // The reserved file is created and the body written into it, so that the commit has a real file
  // to tie to the URL.
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
  ::CloseHandle(file);
  // sizeof counts the terminating zero byte, so the commit passes one byte less.
  static const char kHeaders[] = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n";
  // Committing with the file path, headers and extension makes one normal entry whose body lives
  // in that file.
  ASSERT_TRUE(::CommitUrlCacheEntryA(url.c_str(), path, FILETIME{}, FILETIME{}, NORMAL_CACHE_ENTRY,
                                     reinterpret_cast<BYTE*>(const_cast<char*>(kHeaders)), sizeof kHeaders - 1, "png",
                                     nullptr));
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
// The size check comes first, so that compare is never given an offset below zero.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The result of VirtualQuery is not checked. On failure the info stays zeroed, and a State of 0
// matches neither MEM_COMMIT nor MEM_FREE, so the checks that use it fail.
MEMORY_BASIC_INFORMATION QueryBlock(std::uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  ::VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info);
  return info;
}

// Every test starts and ends with an empty cache and no process-wide block. A temporary
// CacheEntryBuffer is enough for this because every object sees the same block.
class UrlCacheListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCache();
    CacheEntryBuffer().Free();
  }
  void TearDown() override {
    ClearCache();
    CacheEntryBuffer().Free();
  }
};

// The listing only appends. The existing items, the empty one included, stay as they were, and
// with no entry to fetch the shared block is never allocated.
TEST_F(UrlCacheListingTest, AnEmptyCacheListsNothingAndAllocatesNothing) {
  TextArray urls = {"kept", ""};
  ListUrlCacheEntries(urls);
  EXPECT_EQ(urls, (TextArray{"kept", ""}));
  EXPECT_EQ(CacheEntryBuffer().Address(), 0u);
}

TEST_F(UrlCacheListingTest, ListsEveryEntryOnceInTheEnumerationsOrderBehindEarlierItems) {
  std::vector<std::string> responses;
  // Twenty-five URLs, each with a distinct query, so every one is a separate entry.
  for (int i = 0; i < 25; ++i) responses.push_back("http://127.0.4.1/item/" + std::to_string(i) + "?v=" + std::to_string(i * 7));
  // A URL far longer than a page, so its entry needs a bigger block.
  responses.push_back("http://127.0.4.1/long?q=" + std::string(6000, 'x'));
  // Each URL is committed without a file.
  for (const std::string& url : responses) CacheUrl(url);
  // One entry has a file body and headers, so entries of both kinds are listed.
  CacheResponse("http://127.0.4.1/code.png", "\x89PNG not really");
  responses.push_back("http://127.0.4.1/code.png");
  // Persistent cookies are kept in the cache as entries of their own; a
  // session cookie is not.
  ASSERT_TRUE(::InternetSetCookieA("http://127.0.4.1/", "kept", "1; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
  // A second persistent cookie of the same site and path. The count below expects two cookie
  // entries for three persistent cookies over two sites, so this one adds none.
  ASSERT_TRUE(::InternetSetCookieA("http://127.0.4.1/", "again", "2; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
  // A different host and path, so this cookie gets an entry of its own.
  ASSERT_TRUE(::InternetSetCookieA("http://other.test/p/", "kept", "3; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
  // Without an expiry this cookie lives only for the session, so it must not show up in the
  // listing.
  ASSERT_TRUE(::InternetSetCookieA("http://session.test/", "session", "4"));

  // Taken straight from the library before the listing runs. It is the order the listing has to
  // reproduce exactly.
  const std::vector<std::string> inCache = CacheUrls();
  // Items that the listing must leave in front of what it adds.
  TextArray urls = {"first", "second"};
  ListUrlCacheEntries(urls);

  ASSERT_GE(urls.size(), 2u);
  EXPECT_EQ(urls[0], "first");
  EXPECT_EQ(urls[1], "second");
  // The listed URLs without the two items that were already there.
  const std::vector<std::string> listed(urls.begin() + 2, urls.end());
  EXPECT_EQ(listed, inCache);

  // Each response once, and one cookie entry for each site and path that
  // holds persistent cookies.
  for (const std::string& url : responses) {
    // The substr keeps a failure message short for the 6000-character URL.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), url), 1) << url.substr(0, 60);
  }
  std::vector<std::string> cookieEntries;
  for (const std::string& url : listed) {
    if (StartsWith(url, "Cookie:")) cookieEntries.push_back(url);
  }
  ASSERT_EQ(cookieEntries.size(), 2u);
  // Nothing else is listed, since the fixture emptied the cache before the test.
  EXPECT_EQ(listed.size(), responses.size() + cookieEntries.size());
  EXPECT_EQ(std::count_if(cookieEntries.begin(), cookieEntries.end(),
                          [](const std::string& url) { return EndsWith(url, "@127.0.4.1/"); }),
            1);
  EXPECT_EQ(std::count_if(cookieEntries.begin(), cookieEntries.end(),
                          [](const std::string& url) { return EndsWith(url, "@other.test/p/"); }),
            1);
  // Only the part of each cookie entry from "@" onward is checked. The whole name is printed for
  // the log.
  for (const std::string& url : cookieEntries) std::printf("cookie entry listed: %s\n", url.c_str());

  // A second listing gives the same again, behind the first.
  TextArray again = urls;
  // The listing runs again into a copy that already holds the first result.
  ListUrlCacheEntries(again);
  // The new entries are appended behind the old list, not merged into it.
  ASSERT_EQ(again.size(), urls.size() + listed.size());
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), again.begin() + static_cast<std::ptrdiff_t>(urls.size())));
}

// A one-shot HTTP server on 127.0.4.1 that answers one request with a
// cacheable body and a persistent cookie, as the booking site would.
class OneShotServer {
 public:
  // Port 0 lets the system choose a free port, which is read back with getsockname. If any step
  // fails, the constructor returns with port 0 and no thread, and the test asserts against that.
  OneShotServer() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000401);  // 127.0.4.1
    address.sin_port = 0;
    int length = sizeof address;
    // A backlog of 1, since exactly one connection is expected.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, once the listener is bound and its port is known.
    thread_ = std::thread([this] { Serve(); });
  }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;
  // The thread is joined before the listener is closed, so Serve never has its socket closed under
  // it. If no request arrives, Serve's five-second wait bounds the join.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    ::closesocket(listener_);
    ::WSACleanup();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener_, &ready);
    timeval fiveSeconds{5, 0};
    // If no client connects within five seconds, the thread ends and the test fails on the body
    // check instead of hanging.
    if (::select(0, &ready, nullptr, nullptr, &fiveSeconds) != 1) return;
    SOCKET connection = ::accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    // A receive timeout, so a client that stops sending cannot hold the thread.
    DWORD timeout = 5000;
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string request;
    char chunk[1024];
    // Reads until the blank line that ends the request headers, or until 64 KiB have arrived. The
    // request is not otherwise used.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<std::size_t>(got));
    }
    static const char kResponse[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nCache-Control: max-age=3600\r\n"
        "Set-Cookie: fromsite=1; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/\r\nConnection: close\r\n\r\nhello";
    ::send(connection, kResponse, sizeof kResponse - 1, 0);
    ::shutdown(connection, SD_SEND);
    ::closesocket(connection);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(UrlCacheListingTest, ListsWhatARealRequestLeftInTheCache) {
  std::string url;
  {
    // The server lives only in this block, so its thread has been joined before the cache is
    // listed.
    OneShotServer server;
    ASSERT_NE(server.port(), 0);
    url = "http://127.0.4.1:" + std::to_string(server.port()) + "/booking/page";
    // A direct connection, so the request goes to the local server and not to a proxy.
    HINTERNET session = ::InternetOpenA("tavrel-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // INTERNET_FLAG_RELOAD makes the library fetch from the server even if a copy is cached.
    // Nothing stops it from writing the response to the cache.
    HINTERNET request = ::InternetOpenUrlA(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    std::string body;
    if (request != nullptr) {
      char chunk[64];
      DWORD got = 0;
      // Reads in 64-byte chunks. The loop stops on a failed read, on a read of zero bytes (the end
      // of the body), or after 100 chunks.
      for (int i = 0; i < 100 && ::InternetReadFile(request, chunk, sizeof chunk, &got) && got > 0; ++i) body.append(chunk, got);
      ::InternetCloseHandle(request);
    }
    ::InternetCloseHandle(session);
    // This proves the request really reached the server before the cache is examined.
    ASSERT_EQ(body, "hello");
  }

  TextArray urls = {"before"};
  ListUrlCacheEntries(urls);
  EXPECT_EQ(urls.front(), "before");
  // The entry is listed under the full URL, port included, exactly once.
  EXPECT_EQ(std::count(urls.begin(), urls.end(), url), 1);
  EXPECT_EQ(std::count_if(urls.begin(), urls.end(),
                          [](const std::string& u) { return StartsWith(u, "Cookie:") && EndsWith(u, "@127.0.4.1/"); }),
            1);
  // Behind "before", the listing equals a direct enumeration in the same order.
  EXPECT_EQ(std::vector<std::string>(urls.begin() + 1, urls.end()), CacheUrls());
}

TEST_F(UrlCacheListingTest, TheLastEntrysBlockStaysUntilTheNextAllocationReleasesIt) {
  CacheUrl("http://127.0.4.1/only");
  TextArray urls;
  ListUrlCacheEntries(urls);
  ASSERT_EQ(urls, TextArray{"http://127.0.4.1/only"});

  // The block is process-wide: a fresh object reports the address that the listing left behind.
  CacheEntryBuffer buffer;  // a new object sees the same block
  const std::uintptr_t last = buffer.Address();
  ASSERT_NE(last, 0u);
  // The block is still committed and read-write after the listing has returned.
  const MEMORY_BASIC_INFORMATION held = QueryBlock(last);
  EXPECT_EQ(held.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(held.Protect, static_cast<DWORD>(PAGE_READWRITE));
  // It still holds the entry: its header, and the URL that the header points at.
  CacheEntryRecord record{};
  // Copies the start of the block into a record. The URL pointer it holds points into that same
  // block, which is why the URL can still be read.
  buffer.ReadInto(record, static_cast<int>(sizeof record));
  ASSERT_NE(record.lpszSourceUrlName, nullptr);
  EXPECT_EQ(std::string(record.lpszSourceUrlName), "http://127.0.4.1/only");

  // A new allocation of three pages replaces the block that was left.
  buffer.Allocate(3 * 4096);
  const std::uintptr_t next = buffer.Address();
  ASSERT_NE(next, 0u);
  // The new block may land at the old address. Only when it has moved can the old address be
  // checked for release.
  if (next != last) {
    EXPECT_EQ(QueryBlock(last).State, static_cast<DWORD>(MEM_FREE));
  }
  // Either way the new block is fresh: all zero, three pages, read-write.
  const MEMORY_BASIC_INFORMATION fresh = QueryBlock(next);
  EXPECT_EQ(fresh.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(fresh.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_GE(fresh.RegionSize, 3u * 4096u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(next);
  // Every byte of the three pages is checked, not just the first page.
  EXPECT_TRUE(std::all_of(bytes, bytes + 3 * 4096, [](unsigned char b) { return b == 0; }));

  // An allocation that fails still releases the block it replaces.
  buffer.Allocate(0);
  // After the failure no block is held, and the three-page block from before is gone as well.
  EXPECT_EQ(buffer.Address(), 0u);
  EXPECT_EQ(QueryBlock(next).State, static_cast<DWORD>(MEM_FREE));
}

// The listing's platform calls, counted, with one allocation or one fetch
// made to fail. Calls straight to the internet library (CacheUrls and the
// like) do not pass through here.
namespace listing_faults {

// Counts every VirtualAlloc made through the seam, and is compared with failingAllocation after
// each increment.
std::atomic<int> allocations{0};
std::atomic<int> failingAllocation{0};  // counted from 1; 0: none fails
std::atomic<bool> allocationFailed{false};
// Any find call after the failed allocation would mean the listing carried on without a block.
std::atomic<int> findCallsAfterFailedAllocation{0};

// Counts only FindFirst calls that pass an entry buffer. Size queries with a null entry are not
// counted.
std::atomic<int> firstFetches{0};
std::atomic<bool> failFirstFetch{false};
std::atomic<int> nextCalls{0};
// nextCalls counts every FindNext call; nextFetches counts only those that pass an entry buffer.
std::atomic<int> nextFetches{0};
std::atomic<int> failingNextFetch{0};  // counted from 1; 0: none fails
std::atomic<bool> failedFetchMovesOn{false};
std::atomic<bool> runaway{false};
std::atomic<int> closes{0};
// The last handle passed to close. A null handle here shows that the listing closed an enumeration
// that never began.
std::atomic<HANDLE> closedHandle{nullptr};

// Every case in a loop starts with zero counts and no fault set.
void Reset() {
  allocations = 0;
  failingAllocation = 0;
  allocationFailed = false;
  findCallsAfterFailedAllocation = 0;
  firstFetches = 0;
  failFirstFetch = false;
  nextCalls = 0;
  nextFetches = 0;
  failingNextFetch = 0;
  failedFetchMovesOn = false;
  runaway = false;
  closes = 0;
  closedHandle = nullptr;
}

LPVOID WINAPI CountedAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protection) {
  // The count is incremented and then compared. With failingAllocation 3, the third call fails. A
  // value of 0 never matches, because the first call already makes the count 1.
  if (++allocations == failingAllocation) {
    allocationFailed = true;
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Every other call goes to the bound VirtualAlloc unchanged.
  return bound::VirtualAllocBound()(address, size, allocationType, protection);
}

HANDLE WINAPI CountedFindFirst(LPCSTR pattern, LPINTERNET_CACHE_ENTRY_INFOA entry, LPDWORD size) {
  if (allocationFailed) ++findCallsAfterFailedAllocation;
  // A null entry is a size query. It always passes through, so only a fetch can be made to fail.
  if (entry != nullptr) {
    ++firstFetches;
    if (failFirstFetch) {
      ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return nullptr;
    }
  }
  return bound::FindFirstUrlCacheEntryABound()(pattern, entry, size);
}

// A failed fetch leaves the caller's block as it was. It either leaves the
// enumeration on its entry (the next size query asks for it again) or moves
// past it, as if the entry had gone between the size query and the fetch.
// After 200 calls the enumeration reports its end, so that a listing that
// keeps asking cannot hold the test; a null handle is refused.
BOOL WINAPI CountedFindNext(HANDLE enumeration, LPINTERNET_CACHE_ENTRY_INFOA entry, LPDWORD size) {
  if (allocationFailed) ++findCallsAfterFailedAllocation;
  if (++nextCalls > 200) {
    runaway = true;
    *size = 0;
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (enumeration == nullptr) {  // as Windows answers it (Wine's library would crash)
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The && stops size queries from advancing nextFetches. With failingNextFetch 1, the first fetch
  // made by FindNext fails, and that is the second entry, because the first came from FindFirst.
  if (entry != nullptr && ++nextFetches == failingNextFetch) {
    if (failedFetchMovesOn) {
      // To move on, the entry is fetched into a throwaway buffer of the caller's stated size,
      // which advances the real enumeration while the caller's block stays untouched.
      std::vector<unsigned char> elsewhere(*size);
      DWORD elsewhereSize = *size;
      bound::FindNextUrlCacheEntryABound()(enumeration,
                                           reinterpret_cast<LPINTERNET_CACHE_ENTRY_INFOA>(elsewhere.data()),
                                           &elsewhereSize);
    }
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return bound::FindNextUrlCacheEntryABound()(enumeration, entry, size);
}

// Records the handle, then closes it through the bound function.
BOOL WINAPI CountedClose(HANDLE enumeration) {
  ++closes;
  closedHandle = enumeration;
  return bound::FindCloseUrlCacheBound()(enumeration);
}

// All four in place for a scope.
struct Counted {
  // The four replacements stay in place for as long as this object lives.
  test_support::Replacement<decltype(&::VirtualAlloc)> alloc{bound::VirtualAllocReplacement, &CountedAlloc};
  test_support::Replacement<decltype(&::FindFirstUrlCacheEntryA)> first{bound::FindFirstUrlCacheEntryAReplacement,
                                                                         &CountedFindFirst};
  test_support::Replacement<decltype(&::FindNextUrlCacheEntryA)> next{bound::FindNextUrlCacheEntryAReplacement,
                                                                       &CountedFindNext};
  test_support::Replacement<decltype(&::FindCloseUrlCache)> close{bound::FindCloseUrlCacheReplacement, &CountedClose};
};

}  // namespace listing_faults

TEST_F(UrlCacheListingTest, ABlockThatCannotBeAllocatedEndsTheListing) {
  using namespace listing_faults;
  // Five entries, so the failing allocation can be the first, a middle or the last.
  for (int i = 0; i < 5; ++i) CacheUrl("http://127.0.4.1/alloc/" + std::to_string(i));
  const std::vector<std::string> inCache = CacheUrls();
  ASSERT_EQ(inCache.size(), 5u);
  struct Case {
    const char* what;
    int failingAllocation;
  } const cases[] = {
      {"the first entry's block", 1},
      {"the third entry's block", 3},
      {"the last entry's block", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // Allocation n holds entry n. With n equal to 3, for example, the entries at indexes 0 and 1
    // are expected, and nothing after them.
    failingAllocation = c.failingAllocation;
    TextArray urls = {"before"};
    {
      Counted counted;
      ListUrlCacheEntries(urls);
    }
    // The entries before it, and nothing read through the missing block or
    // asked for again.
    TextArray expected = {"before"};
    // The entries before the failing one, that is the first n minus 1.
    expected.insert(expected.end(), inCache.begin(), inCache.begin() + (c.failingAllocation - 1));
    EXPECT_EQ(urls, expected);
    EXPECT_TRUE(allocationFailed);
    // No allocation is tried after the failed one.
    EXPECT_EQ(allocations, c.failingAllocation);
    EXPECT_EQ(findCallsAfterFailedAllocation, 0);
    EXPECT_FALSE(runaway);
    EXPECT_EQ(closes, 1) << "the enumeration is closed";
    // Only the failure of the first allocation comes before an enumeration exists, so only in that
    // case is the closed handle null.
    EXPECT_EQ(closedHandle.load() == nullptr, c.failingAllocation == 1) << "only an enumeration that began has a handle";
    // The failed allocation has released the block from the previous entry, so no block is left
    // behind.
    EXPECT_EQ(CacheEntryBuffer().Address(), 0u) << "the failed allocation released the block before it";
  }
}

TEST_F(UrlCacheListingTest, AFailedFetchAddsNothing) {
  using namespace listing_faults;
  for (int i = 0; i < 5; ++i) CacheUrl("http://127.0.4.1/fetch/" + std::to_string(i));
  const std::vector<std::string> inCache = CacheUrls();
  ASSERT_EQ(inCache.size(), 5u);
  // The reference list with the entry at the given index taken out.
  auto without = [&](std::size_t index) {
    std::vector<std::string> rest = inCache;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
    return rest;
  };
  struct Case {
    const char* what;
    bool firstFetchFails;
    // 0 means no FindNext fetch fails. n means the nth fetch fails, which is entry n, counted from
    // 0, because FindFirst delivered entry 0.
    int failingNextFetch;
    bool movesOn;
    std::vector<std::string> listed;
  } const cases[] = {
      // No enumeration handle: the listing ends there.
      {"the first fetch fails", true, 0, false, {}},
      // The loop goes on with the next size query.
      {"the second entry's fetch fails, the enumeration moves past it", false, 1, true, without(1)},
      {"the fourth entry's fetch fails, the enumeration stays on it", false, 3, false, inCache},
      {"the last entry's fetch fails, the enumeration moves past it", false, 4, true, without(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // The fault settings for this case are stored before the counted calls are put in place.
    failFirstFetch = c.firstFetchFails;
    failingNextFetch = c.failingNextFetch;
    failedFetchMovesOn = c.movesOn;
    TextArray urls = {"before"};
    {
      Counted counted;
      ListUrlCacheEntries(urls);
    }
    TextArray expected = {"before"};
    expected.insert(expected.end(), c.listed.begin(), c.listed.end());
    EXPECT_EQ(urls, expected);
    // FindFirst fetches exactly once in every case.
    EXPECT_EQ(firstFetches, 1);
    if (c.firstFetchFails) {
      EXPECT_EQ(nextCalls, 0) << "no enumeration to go on with";
      EXPECT_EQ(closedHandle.load(), nullptr);
    } else {
      // At least this many fetches. An entry that the enumeration stays on is fetched again after
      // a new size query, so the count can be higher.
      EXPECT_GE(nextFetches, c.failingNextFetch);
      EXPECT_NE(closedHandle.load(), nullptr);
    }
    EXPECT_FALSE(runaway);
    EXPECT_EQ(closes, 1);
  }
}

TEST(CacheEntryBuffer, FreeAndDestroyReleaseTheBlockAndMayBeRepeated) {
  CacheEntryBuffer buffer;
  // Pointers to the two member functions, so that both releases go through the same steps.
  for (auto release : {&CacheEntryBuffer::Free, &CacheEntryBuffer::Destroy}) {
    buffer.Allocate(100);
    const std::uintptr_t block = buffer.Address();
    ASSERT_NE(block, 0u);
    (buffer.*release)();
    EXPECT_EQ(buffer.Address(), 0u);
    EXPECT_EQ(QueryBlock(block).State, static_cast<DWORD>(MEM_FREE));
    (buffer.*release)();  // no block: nothing happens
    // Free on a temporary with no block does nothing, and the buffer still reports 0.
    CacheEntryBuffer().Free();
    EXPECT_EQ(buffer.Address(), 0u);
  }
}

// The record's bytes, for comparing what changed.
std::vector<unsigned char> BytesOf(const CacheEntryRecord& record) {
  const auto* p = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(p, p + sizeof record);
}

TEST(CacheEntryBuffer, ReadIntoCopiesAtMostTheRecord) {
  CacheEntryBuffer buffer;
  buffer.Allocate(4096);
  std::vector<unsigned char> pattern(4096);
  // Each position holds a set byte, so a copied byte can be told apart by its offset.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 1);
  buffer.CopyFrom(reinterpret_cast<std::uintptr_t>(pattern.data()), static_cast<int>(pattern.size()));

  // The bytes up to the end of lpszSourceUrlName, one size just short of the whole record.
  const int firstTwoMembers = static_cast<int>(offsetof(CacheEntryRecord, lpszSourceUrlName) + sizeof(char*));
  struct Case {
    const char* what;
    int size;
    std::size_t copied;
  } const cases[] = {
      {"the first two members", firstTwoMembers, static_cast<std::size_t>(firstTwoMembers)},
      {"eight bytes", 8, 8},
      {"exactly the record", static_cast<int>(sizeof(CacheEntryRecord)), sizeof(CacheEntryRecord)},
      {"more than the record", static_cast<int>(sizeof(CacheEntryRecord)) + 200, sizeof(CacheEntryRecord)},
      {"nothing", 0, 0},
      {"a negative size", -8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record with guard bytes on both sides that must never change.
    struct Guarded {
      unsigned char before[64];
      CacheEntryRecord record;
      unsigned char after[256];
    } guarded;
    // Everything is filled with 0xEE, so a byte written outside the record or past the copied
    // count shows up in the checks.
    std::memset(&guarded, 0xEE, sizeof guarded);
    buffer.ReadInto(guarded.record, c.size);
    const std::vector<unsigned char> bytes = BytesOf(guarded.record);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The first bytes, up to the copied count, come from the pattern. The rest of the record
      // keeps the fill.
      ASSERT_EQ(bytes[i], i < c.copied ? pattern[i] : 0xEE) << "byte " << i;
    }
    EXPECT_TRUE(std::all_of(std::begin(guarded.before), std::end(guarded.before), [](unsigned char b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(std::begin(guarded.after), std::end(guarded.after), [](unsigned char b) { return b == 0xEE; }));
  }
  buffer.Free();
}

TEST(CacheEntryBuffer, CopyFromNeedsAReadableSourceAndAWritableBlock) {
  CacheEntryBuffer buffer;
  const char source[] = "header bytes";
  // With no block, CopyFrom neither copies nor allocates.
  buffer.CopyFrom(reinterpret_cast<std::uintptr_t>(source), sizeof source);  // no block: nothing
  EXPECT_EQ(buffer.Address(), 0u);

  buffer.Allocate(100);  // one committed page
  const auto* block = reinterpret_cast<const char*>(buffer.Address());
  // From address 0 nothing is copied, and the page stays all zero.
  buffer.CopyFrom(0, 16);  // unreadable source
  EXPECT_TRUE(std::all_of(block, block + 4096, [](char b) { return b == 0; }));
  std::vector<char> big(3 * 4096, 'b');
  // Three pages do not fit in the one-page block, so nothing is copied, not even the first part.
  buffer.CopyFrom(reinterpret_cast<std::uintptr_t>(big.data()), static_cast<int>(big.size()));  // beyond the block
  EXPECT_TRUE(std::all_of(block, block + 4096, [](char b) { return b == 0; }));
  buffer.CopyFrom(reinterpret_cast<std::uintptr_t>(source), sizeof source);
  EXPECT_STREQ(block, "header bytes");
  buffer.Free();
}

TEST(CacheEntryBuffer, ReadTextGivesTheTextAtAnAddressUpToMaxBytes) {
  // A page that cannot be read, to point at.
  void* noAccess = ::VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS);
  ASSERT_NE(noAccess, nullptr);
  const char plain[] = "http://127.0.4.1/a";
  // Non-ASCII bytes, which must be given back exactly as they are.
  const char wide[] = "Cookie:\xB2\xE2\xCA\xD4@127.0.4.1/";
  const char empty[] = "";
  struct Case {
    const char* what;
    const void* address;
    int max;
    std::string text;
  } const cases[] = {
      {"a text shorter than max", plain, 100, plain},
      {"a text one byte shorter than max", plain, static_cast<int>(sizeof plain), plain},
      {"double-byte characters", wide, 64, wide},
      {"the empty text", empty, 10, ""},
      {"max 0", plain, 0, ""},
      {"max below 0", plain, -3, ""},
      {"address 0", nullptr, 10, ""},
      {"an address that cannot be read", noAccess, 10, ""},
      {"a text of exactly max bytes", plain, static_cast<int>(sizeof plain) - 1, plain},
      // Longer than max: only its first max bytes, never past them.
      {"a text longer than max", plain, 4, "http"},
  };
  // A const object with no block: ReadText works on any address it is given.
  const CacheEntryBuffer buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(buffer.ReadText(reinterpret_cast<std::uintptr_t>(c.address), c.max), c.text);
  }
  ::VirtualFree(noAccess, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace tavrel::web
