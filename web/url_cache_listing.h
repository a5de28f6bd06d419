// Listing the source URLs of the system's URL cache (the cache the embedded
// browser uses too), and the one process-wide memory block that each entry
// is fetched into.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstddef>
#include <cstdint>

#include "runtime/text.h"

namespace tavrel::web {

// The fixed header of a URL-cache entry as the platform lays it out (80
// bytes on 32-bit Windows); the entry's texts follow it in the same block,
// so its text addresses hold only while that block is held.
struct CacheEntryRecord {
  DWORD dwStructSize;
  char* lpszSourceUrlName;
  char* lpszLocalFileName;
  DWORD CacheEntryType;
  DWORD dwUseCount;
  DWORD dwHitRate;
  DWORD dwSizeLow;
  DWORD dwSizeHigh;
  FILETIME LastModifiedTime;
  FILETIME ExpireTime;
  FILETIME LastAccessTime;
  FILETIME LastSyncTime;
  char* lpHeaderInfo;
  DWORD dwHeaderInfoSize;
  char* lpszFileExtension;
  DWORD dwExemptDelta;
};

static_assert(sizeof(CacheEntryRecord) == sizeof(INTERNET_CACHE_ENTRY_INFOA));
static_assert(offsetof(CacheEntryRecord, lpszSourceUrlName) == offsetof(INTERNET_CACHE_ENTRY_INFOA, lpszSourceUrlName));
static_assert(offsetof(CacheEntryRecord, LastSyncTime) == offsetof(INTERNET_CACHE_ENTRY_INFOA, LastSyncTime));
static_assert(offsetof(CacheEntryRecord, lpszFileExtension) == offsetof(INTERNET_CACHE_ENTRY_INFOA, lpszFileExtension));
static_assert(offsetof(CacheEntryRecord, dwExemptDelta) == offsetof(INTERNET_CACHE_ENTRY_INFOA, dwExemptDelta));
static_assert(sizeof(void*) != 4 || sizeof(CacheEntryRecord) == 80);

// Works on one process-wide block of committed, locked memory: at most one
// exists at a time, every object sees the same one, and ending an object
// leaves it alone, so the last block stays until the next allocation.
// Not guarded: only the user-interface thread uses it.
class CacheEntryBuffer {
 public:
  // The block's address; 0 when there is none.
  std::uintptr_t Address() const;
  // Releases the block, then commits and locks a new zero-filled one of
  // `size` bytes (address 0 when that fails).
  void Allocate(int size);
  // Copies the block's first min(size, sizeof record) bytes over the record
  // when the record is writable for that many; members beyond stay.
  void ReadInto(CacheEntryRecord& record, int size) const;
  // Copies `size` bytes from `source` to the start of the block when the
  // one is readable and the other writable for that many.
  void CopyFrom(std::uintptr_t source, int size);
  // The zero-terminated text at `address`, at most `max` bytes of it; empty
  // when max is below 1 or the text cannot be read.
  Text ReadText(std::uintptr_t address, int max) const;
  // Unlocks, decommits and releases the block; nothing when there is none.
  void Free();
  void Destroy();
};

// Appends the source URL of every entry that the cache's enumeration gives
// (no search pattern), in its order, behind what `urls` holds.
void ListUrlCacheEntries(TextArray& urls);

}  // namespace tavrel::web
