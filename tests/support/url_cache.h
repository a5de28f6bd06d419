// The URL cache of the test's Wine prefix, seen from a test process: what it
// lists, and entries made or removed through the internet library itself.
#pragma once

#include <string>
#include <vector>

namespace tavrel::testing {

// The source URL of every entry that the cache's enumeration gives.
std::vector<std::string> CacheUrls();

// Whether some listed URL equals `url`; whether some listed URL contains `part`.
bool CacheHolds(const std::string& url);
bool CacheHoldsPart(const std::string& part);

// A cache entry for `url` with a one-byte local file.
bool AddCacheEntry(const std::string& url);

// A persistent cookie of the site `url` (it lists as a "Cookie:" entry).
bool AddPersistentCookie(const std::string& url, const std::string& nameValue);

// Deletes every entry the cache lists, also those left locked by a process
// that was terminated.
void ClearCache();

}  // namespace tavrel::testing
