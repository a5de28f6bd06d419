// The purge at closing, run in this process on the test prefix's real URL
// cache: which entries go, which stay, and what it does with the thread's
// queue.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/handlers.h"
#include "runtime/process_events.h"
#include "tests/support/url_cache.h"

namespace {

using namespace tavrel::testing;

constexpr UINT kProbeMessage = WM_APP + 7;
int probesSeen = 0;

bool CountProbes(MSG& message) {
  if (message.message != kProbeMessage) return false;
  ++probesSeen;
  return true;
}

class CookiePurge : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCache();
    const auto left = CacheUrls();
    ASSERT_TRUE(left.empty()) << "the cache could not be emptied: " << left.front() << " and "
                              << left.size() - 1 << " more";
    probesSeen = 0;
    tavrel::SetPreTranslateHook(&CountProbes);
  }
  void TearDown() override {
    tavrel::SetPreTranslateHook(nullptr);
    MSG drop;
    while (::PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  static bool ProbeWaiting() {
    MSG message;
    return ::PeekMessageA(&message, nullptr, kProbeMessage, kProbeMessage, PM_NOREMOVE) != FALSE;
  }
};

TEST_F(CookiePurge, DeletesEveryEntryWhoseUrlHoldsCookieAndKeepsTheRest) {
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.2/", "a=1"));
  ASSERT_TRUE(AddPersistentCookie("http://shop.example.invalid/cart/", "b=2"));
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.2/x/Cookie/y"));
  const std::string kept[] = {"http://127.0.9.2/page", "http://127.0.9.2/cookie", "http://127.0.9.2/COOKIE",
                              "http://127.0.9.2/Cooki"};
  for (const std::string& url : kept) ASSERT_TRUE(AddCacheEntry(url)) << url;
  ASSERT_EQ(CacheUrls().size(), 7u);

  tavrel::app::OnMainWindowClosing();

  const auto urls = CacheUrls();
  EXPECT_EQ(urls.size(), 4u);
  for (const std::string& url : kept) EXPECT_TRUE(CacheHolds(url)) << "deleted: " << url;
  EXPECT_FALSE(CacheHoldsPart("Cookie"));
}

TEST_F(CookiePurge, LetsPendingMessagesRunAfterADeletionButLeavesTheQuitMessage) {
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.3/", "c=3"));
  ::PostThreadMessageA(::GetCurrentThreadId(), kProbeMessage, 0, 0);
  ::PostQuitMessage(5);

  tavrel::app::OnMainWindowClosing();

  EXPECT_EQ(probesSeen, 1) << "the pending message ran during the purge";
  MSG message{};
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << "the quit message stays for the loop";
  EXPECT_EQ(message.wParam, 5u);
}

TEST_F(CookiePurge, WithNothingToDeleteNoMessageRuns) {
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.4/page"));
  ::PostThreadMessageA(::GetCurrentThreadId(), kProbeMessage, 0, 0);

  tavrel::app::OnMainWindowClosing();  // one entry, none matching

  EXPECT_EQ(probesSeen, 0);
  EXPECT_TRUE(ProbeWaiting());
  ClearCache();
  tavrel::app::OnMainWindowClosing();  // an empty cache
  EXPECT_EQ(probesSeen, 0);
  EXPECT_TRUE(ProbeWaiting());
}

}  // namespace
