// The entry buffer's text read never goes past the `max` bytes it is given:
// neither writing into the text it makes nor reading the source. This
// executable puts guard bytes behind every heap block it allocates, so a copy
// that overruns the text's storage shows when that storage is freed.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "web/url_cache_listing.h"

namespace {

constexpr std::size_t kHeader = 16;  // keeps the blocks as aligned as malloc's
constexpr std::size_t kGuard = 256;
constexpr unsigned char kGuardByte = 0xA5;

std::atomic<int> damagedGuards{0};

void* GuardedAllocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size + kGuard));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  for (std::size_t i = 0; i < kGuard; ++i) block[kHeader + size + i] = kGuardByte;
  return block + kHeader;
}

void GuardedFree(void* pointer) {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  const std::size_t size = *reinterpret_cast<std::size_t*>(block);
  for (std::size_t i = 0; i < kGuard; ++i) {
    if (block[kHeader + size + i] != kGuardByte) {
      ++damagedGuards;
      break;
    }
  }
  std::free(block);
}

// A read past the source's readable memory faults: report it and end at once
// rather than wait for the debugger that the system would start.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "exception 0x%08lx in %s\n", static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode),
               test != nullptr ? test->name() : "no test");
  std::fflush(stderr);
  ::ExitProcess(3);
}

// Installed as the program starts, before any test runs.
[[maybe_unused]] const LPTOP_LEVEL_EXCEPTION_FILTER filterReplaced = ::SetUnhandledExceptionFilter(&ReportFault);

}  // namespace

void* operator new(std::size_t size) { return GuardedAllocate(size); }
void* operator new[](std::size_t size) { return GuardedAllocate(size); }
void operator delete(void* pointer) noexcept { GuardedFree(pointer); }
void operator delete[](void* pointer) noexcept { GuardedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { GuardedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { GuardedFree(pointer); }

namespace tavrel::web {
namespace {

// Two pages: the first readable, the second not. A source laid out to end
// with the first page ends right where reading must stop.
class PageBeforeAHole {
 public:
  PageBeforeAHole() {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    page_ = system.dwPageSize;
    base_ = static_cast<char*>(::VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD previous = 0;
    if (base_ != nullptr) ::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous);
  }
  ~PageBeforeAHole() {
    if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
  }
  PageBeforeAHole(const PageBeforeAHole&) = delete;
  PageBeforeAHole& operator=(const PageBeforeAHole&) = delete;

  // Places `bytes` (terminator included, if any) so that its last byte is
  // the last readable one, and gives its address.
  std::uintptr_t PlaceAtEnd(const std::string& bytes) {
    char* at = base_ + page_ - bytes.size();
    bytes.copy(at, bytes.size());
    return reinterpret_cast<std::uintptr_t>(at);
  }
  bool ok() const { return base_ != nullptr; }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST(CacheEntryBufferReadText, ATextLongerThanMaxGivesItsFirstMaxBytesAndNothingPastThem) {
  PageBeforeAHole memory;
  ASSERT_TRUE(memory.ok());
  // Long enough for the text's storage to be a heap block of its own.
  constexpr int kMax = 100;
  std::string longer;
  for (int i = 0; i < kMax + 60; ++i) longer += static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    std::string bytes;  // as laid out at the end of the readable page
  };
  const Case cases[] = {
      {"its terminator 60 bytes beyond max", longer + '\0'},
      {"no terminator at all: max bytes, then memory that cannot be read", longer.substr(0, kMax)},
  };
  const CacheEntryBuffer buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int damagedBefore = damagedGuards.load();
    {
      const Text text = buffer.ReadText(memory.PlaceAtEnd(c.bytes), kMax);
      EXPECT_EQ(text, longer.substr(0, kMax));
    }  // its storage is freed here, and its guard bytes checked
    EXPECT_EQ(damagedGuards.load(), damagedBefore) << "written past the text's storage";
  }
}

TEST(CacheEntryBufferReadText, TheGuardBytesShowAnOverrun) {
  // The check above stands on this: an overrun is seen when the block is freed.
  const int damagedBefore = damagedGuards.load();
  auto* bytes = new char[10];
  volatile char* overrun = bytes;
  overrun[10] = 'x';
  delete[] bytes;
  EXPECT_EQ(damagedGuards.load(), damagedBefore + 1);
}

}  // namespace
}  // namespace tavrel::web
