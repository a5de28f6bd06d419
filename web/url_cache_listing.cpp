#include "web/url_cache_listing.h"

#include <algorithm>

#include "runtime/bound_api.h"

namespace tavrel::web {
namespace {

// The process-wide block: its address (0: none) and size in bytes.
std::uintptr_t blockAddress = 0;
SIZE_T blockSize = 0;

void* BlockPointer() { return reinterpret_cast<void*>(blockAddress); }

SIZE_T ByteCount(int size) { return static_cast<SIZE_T>(static_cast<std::uint32_t>(size)); }

// An enumeration of the URL cache, closed once it ends, whatever came of its
// first fetch (closing a null handle does no harm).
class UrlCacheEnumeration {
 public:
  UrlCacheEnumeration() = default;
  UrlCacheEnumeration(const UrlCacheEnumeration&) = delete;
  UrlCacheEnumeration& operator=(const UrlCacheEnumeration&) = delete;
  ~UrlCacheEnumeration() { bound::FindCloseUrlCache(handle_); }

  HANDLE handle() const { return handle_; }
  void set(HANDLE handle) { handle_ = handle; }

 private:
  HANDLE handle_ = nullptr;
};

// Appends the URL of the entry just fetched into the block. A failed fetch
// leaves the new block zero-filled, so its URL address reads 0.
void ReadEntry(const CacheEntryBuffer& buffer, DWORD entrySize, TextArray& urls) {
  CacheEntryRecord record{};
  buffer.ReadInto(record, static_cast<int>(sizeof record));
  if (record.lpszSourceUrlName != nullptr) {
    urls.push_back(buffer.ReadText(reinterpret_cast<std::uintptr_t>(record.lpszSourceUrlName), static_cast<int>(entrySize)));
  }
}

bool Needed(DWORD size) { return static_cast<std::int32_t>(size) >= 1; }

}  // namespace

std::uintptr_t CacheEntryBuffer::Address() const { return blockAddress; }

void CacheEntryBuffer::Allocate(int size) {
  Free();
  // Read and written only: the block never needs to be executable.
  void* block = bound::VirtualAlloc(nullptr, ByteCount(size), MEM_COMMIT, PAGE_READWRITE);
  blockAddress = reinterpret_cast<std::uintptr_t>(block);
  blockSize = ByteCount(size);
  if (block != nullptr) bound::VirtualLock(block, blockSize);
}

void CacheEntryBuffer::ReadInto(CacheEntryRecord& record, int size) const {
  const SIZE_T count = std::min<SIZE_T>(ByteCount(std::max(size, 0)), sizeof record);
  if (bound::IsBadWritePtr(&record, count) == 0) bound::RtlMoveMemory(&record, BlockPointer(), count);
}

void CacheEntryBuffer::CopyFrom(std::uintptr_t source, int size) {
  const SIZE_T count = ByteCount(size);
  const void* from = reinterpret_cast<const void*>(source);
  if (bound::IsBadReadPtr(from, count) == 0 && bound::IsBadWritePtr(BlockPointer(), count) == 0) {
    bound::RtlMoveMemory(BlockPointer(), from, count);
  }
}

Text CacheEntryBuffer::ReadText(std::uintptr_t address, int max) const {
  if (max < 1) return {};
  const char* source = reinterpret_cast<const char*>(address);
  if (bound::IsBadStringPtrA(source, static_cast<UINT_PTR>(max)) != 0) return {};
  // Readable up to its terminator or max bytes, whichever comes first.
  const auto length = static_cast<std::size_t>(std::find(source, source + max, '\0') - source);
  Text text(static_cast<std::size_t>(max), ' ');
  if (length < static_cast<std::size_t>(max)) {
    bound::lstrcpyA(text.data(), source);
  } else {
    // A text longer than max: its first max bytes, never past the buffer.
    bound::RtlMoveMemory(text.data(), source, static_cast<SIZE_T>(max));
  }
  text.resize(length);
  return text;
}

void CacheEntryBuffer::Free() {
  if (blockAddress == 0) return;
  bound::VirtualUnlock(BlockPointer(), blockSize);
  bound::VirtualFree(BlockPointer(), blockSize, MEM_DECOMMIT);
  bound::VirtualFree(BlockPointer(), 0, MEM_RELEASE);
  blockAddress = 0;
}

void CacheEntryBuffer::Destroy() { Free(); }

void ListUrlCacheEntries(TextArray& urls) {
  CacheEntryBuffer buffer;
  UrlCacheEnumeration enumeration;
  auto block = [&buffer] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer.Address()); };

  // Each fetch is preceded by a size query that asks for no buffer: the
  // platform then writes the size the entry needs (and leaves 0 when there
  // is no entry). A block that cannot be allocated ends the listing: the
  // entry could not be read, and asking again would give the same one.
  DWORD size = 0;
  bound::FindFirstUrlCacheEntryA(nullptr, nullptr, &size);
  if (!Needed(size)) return;
  buffer.Allocate(static_cast<int>(size));
  if (buffer.Address() == 0) return;
  enumeration.set(bound::FindFirstUrlCacheEntryA(nullptr, block(), &size));
  ReadEntry(buffer, size, urls);
  if (enumeration.handle() == nullptr) return;

  for (;;) {
    size = 0;
    bound::FindNextUrlCacheEntryA(enumeration.handle(), nullptr, &size);
    if (!Needed(size)) return;
    buffer.Allocate(static_cast<int>(size));
    if (buffer.Address() == 0) return;
    bound::FindNextUrlCacheEntryA(enumeration.handle(), block(), &size);
    ReadEntry(buffer, size, urls);
  }
}

}  // namespace tavrel::web
