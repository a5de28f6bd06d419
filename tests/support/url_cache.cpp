/*
 * Inspects and seeds the current user's WinINet URL cache and cookie store for tests. CacheUrls
 * walks every cache entry, and CacheHolds, CacheHoldsPart and ClearCache each start a fresh walk
 * through it. AddCacheEntry and AddPersistentCookie put known data in place beforehand.
 */
#include "tests/support/url_cache.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>

namespace tavrel::testing {

std::vector<std::string> CacheUrls() {
  std::vector<std::string> urls;
  // One 64 KiB buffer is reused for every entry. Any failing call, whether for lack of room or at
  // the end of the list, ends the walk with the URLs gathered so far.
  std::vector<unsigned char> block(64 * 1024);
  auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(block.data());
  DWORD size = static_cast<DWORD>(block.size());
  HANDLE find = ::FindFirstUrlCacheEntryA(nullptr, entry, &size);
  if (find == nullptr) return urls;
  // Caps the walk at 100000 entries.
  for (int guard = 0; guard < 100000; ++guard) {
    if (entry->lpszSourceUrlName != nullptr) urls.emplace_back(entry->lpszSourceUrlName);
    // Reset before each call because each call overwrites size with the entry's size.
    size = static_cast<DWORD>(block.size());
    if (!::FindNextUrlCacheEntryA(find, entry, &size)) break;
  }
  ::FindCloseUrlCache(find);
  return urls;
}

bool CacheHolds(const std::string& url) {
  const auto urls = CacheUrls();
  return std::find(urls.begin(), urls.end(), url) != urls.end();
}

bool CacheHoldsPart(const std::string& part) {
  const auto urls = CacheUrls();
  return std::any_of(urls.begin(), urls.end(), [&](const std::string& u) { return u.find(part) != std::string::npos; });
}

bool AddCacheEntry(const std::string& url) {
  char file[MAX_PATH] = {};
  // Gets a file for the cache to hold under `url` and writes one byte into it. Committing with
  // zero times then registers it as a normal entry.
  if (!::CreateUrlCacheEntryA(url.c_str(), 0, "htm", file, 0)) return false;
  HANDLE handle = ::CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(handle, "x", 1, &written, nullptr);
  ::CloseHandle(handle);
  FILETIME none{};
  return ::CommitUrlCacheEntryA(url.c_str(), file, none, none, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr, nullptr) !=
         FALSE;
}

bool AddPersistentCookie(const std::string& url, const std::string& nameValue) {
  // The expires attribute makes WinINet keep the cookie beyond the session instead of as a session
  // cookie.
  const std::string data = nameValue + "; expires=Fri, 01-Jan-2038 00:00:00 GMT";
  return ::InternetSetCookieA(url.c_str(), nullptr, data.c_str()) != FALSE;
}

void ClearCache() {
  for (const std::string& url : CacheUrls()) {
    if (::DeleteUrlCacheEntryA(url.c_str())) continue;
    // An entry stays locked when a process that held it was ended from
    // outside (a test that terminates the program); take its locks away.
    for (int i = 0; i < 64 && ::UnlockUrlCacheEntryFileA(url.c_str(), 0); ++i) {
    }
    ::DeleteUrlCacheEntryA(url.c_str());
  }
}

}  // namespace tavrel::testing
