// The purge at closing, run in this process on the test prefix's real URL
// cache: which entries go, which stay, and what it does with the thread's
// queue.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/handlers.h"
#include "runtime/bound_api.h"
#include "runtime/process_events.h"
#include "tests/message_window.h"
#include "tests/support/platform_seam.h"
#include "tests/support/url_cache.h"

namespace {

using namespace tavrel::testing;

// A message number in the application range that these tests post to the thread, so CountProbes
// can tell it apart from anything else queued there.
constexpr UINT kProbeMessage = WM_APP + 7;
int probesSeen = 0;

// Installed as the run time's message hook in SetUp; counts each probe that reaches it while
// messages run and returns false for every other message.
bool CountProbes(MSG& message) {
  if (message.message != kProbeMessage) return false;
  ++probesSeen;
  return true;
}

class CookiePurge : public ::testing::Test {
 protected:
  // The streamed text after ASSERT_TRUE is built only on failure, so left.front() is never read
  // from an empty vector; each test starts from an empty cache and a zero count.
  void SetUp() override {
    ClearCache();
    const auto left = CacheUrls();
    ASSERT_TRUE(left.empty()) << "the cache could not be emptied: " << left.front() << " and "
                              << left.size() - 1 << " more";
    probesSeen = 0;
    tavrel::SetMessageHook(&CountProbes);
  }
  // The hook goes before the queue is drained, so probes or a quit message left by one test
  // neither count nor reach the next.
  void TearDown() override {
    tavrel::SetMessageHook(nullptr);
    MSG drop;
    while (::PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Peeks with PM_NOREMOVE and a range of just the probe, so looking leaves it queued.
  static bool ProbeWaiting() {
    MSG message;
    return ::PeekMessageA(&message, nullptr, kProbeMessage, kProbeMessage, PM_NOREMOVE) != FALSE;
  }
};

TEST_F(CookiePurge, DeletesEveryEntryWhoseUrlHoldsCookieAndKeepsTheRest) {
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.2/", "a=1"));
  ASSERT_TRUE(AddPersistentCookie("http://shop.example.invalid/cart/", "b=2"));
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.2/x/Cookie/y"));
  // Lowercase, uppercase and a shortened form all stay: the test expects only the exact text
  // Cookie to match.
  const std::string kept[] = {"http://127.0.9.2/page", "http://127.0.9.2/cookie", "http://127.0.9.2/COOKIE",
                              "http://127.0.9.2/Cooki"};
  for (const std::string& url : kept) ASSERT_TRUE(AddCacheEntry(url)) << url;
  // Two entries for the cookies plus five added make 7; the two cookie entries and /x/Cookie/y go,
  // leaving 7 - 3 = 4.
  ASSERT_EQ(CacheUrls().size(), 7u);

  tavrel::app::OnMainWindowClosing();

  const auto urls = CacheUrls();
  EXPECT_EQ(urls.size(), 4u);
  for (const std::string& url : kept) EXPECT_TRUE(CacheHolds(url)) << "deleted: " << url;
  EXPECT_FALSE(CacheHoldsPart("Cookie"));
}

TEST_F(CookiePurge, LetsPendingMessagesRunAfterADeletionButLeavesTheQuitMessage) {
  // The cookie gives the purge one deletion; the probe is queued ahead of the quit message, which
  // the purge must not take.
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.3/", "c=3"));
  ::PostThreadMessageA(::GetCurrentThreadId(), kProbeMessage, 0, 0);
  ::PostQuitMessage(5);

  tavrel::app::OnMainWindowClosing();

  EXPECT_EQ(probesSeen, 1) << "the pending message ran during the purge";
  MSG message{};
  // The probe was dispatched, so the quit message with its code 5 is the first thing left.
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << "the quit message stays for the loop";
  EXPECT_EQ(message.wParam, 5u);
}

// Each deletion passes through to the library and then posts a check to a
// window of the test: when the purge lets messages run, the window sees
// whether the entry just deleted is gone and how many deletions came since
// the check before it.
namespace deletion_checks {

// Posted to the check window rather than the thread, so they reach CheckWindowProcedure and not
// CountProbes.
constexpr UINT kDeletionCheck = WM_APP + 8;
constexpr UINT kEarlyProbe = WM_APP + 9;

struct Check {
  std::string url;
  int deletionsSincePreviousCheck;
  bool entryGone;
};

HWND checkWindow = nullptr;
std::vector<std::string> deleted;
std::vector<Check> checks;
int deletionsAtLastCheck = 0;
// -1 means the early probe was never dispatched.
int deletionsWhenProbeRan = -1;

// Records the URL before deleting, so deleted.size() - 1 is its index, passed as the check's
// wParam; the library's result goes back unchanged.
BOOL WINAPI DeleteAndPostCheck(LPCSTR url) {
  deleted.emplace_back(url);
  const BOOL result = tavrel::bound::DeleteUrlCacheEntryABound()(url);
  ::PostMessageA(checkWindow, kDeletionCheck, deleted.size() - 1, 0);
  return result;
}

LRESULT CALLBACK CheckWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Counted when the check is dispatched: had two deletions come before messages ran, the checks
  // would record 2 - 0 = 2 and then 2 - 2 = 0, where the test expects 1 each time.
  const int deletions = static_cast<int>(deleted.size());
  if (message == kDeletionCheck) {
    const std::string& url = deleted.at(wParam);
    checks.push_back({url, deletions - deletionsAtLastCheck, !CacheHolds(url)});
    deletionsAtLastCheck = deletions;
    return 0;
  }
  if (message == kEarlyProbe) {
    deletionsWhenProbeRan = deletions;
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

class CheckWindow {
 public:
  // Resets the shared records so each test starts empty; copies are deleted because the destructor
  // destroys the one shared window.
  CheckWindow() {
    checkWindow = tavrel::testing::MakeMessageOnlyWindow("TavrelPurgeCheckWindow", &CheckWindowProcedure);
    deleted.clear();
    checks.clear();
    deletionsAtLastCheck = 0;
    deletionsWhenProbeRan = -1;
  }
  CheckWindow(const CheckWindow&) = delete;
  CheckWindow& operator=(const CheckWindow&) = delete;
  ~CheckWindow() {
    ::DestroyWindow(checkWindow);
    checkWindow = nullptr;
  }
};

}  // namespace deletion_checks

TEST_F(CookiePurge, LetsMessagesRunOnceRightAfterEachDeletionWhenTheEntryIsGone) {
  using namespace deletion_checks;
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.5/", "d=4"));
  ASSERT_TRUE(AddPersistentCookie("http://127.0.9.6/shop/", "e=5"));
  ASSERT_TRUE(AddPersistentCookie("http://other.example.invalid/", "f=6"));
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.5/a/Cookie/b"));
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.5/page"));
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.5/cookie"));
  std::vector<std::string> matching;
  for (const std::string& url : CacheUrls()) {
    if (url.find("Cookie") != std::string::npos) matching.push_back(url);
  }
  // Three cookie entries plus /a/Cookie/b match, in CacheUrls' order, which the deletions must
  // follow.
  ASSERT_EQ(matching.size(), 4u);
  ASSERT_EQ(CacheUrls().size(), 6u);

  CheckWindow window;
  ASSERT_NE(checkWindow, nullptr);
  // Waiting before the purge starts: it must run with the first deletion's
  // check, not before it.
  ::PostMessageA(checkWindow, kEarlyProbe, 0, 0);
  {
    // Scoped to the block, so the library's own deletion is back before the checks and CacheUrls
    // below.
    tavrel::test_support::Replacement deletion(tavrel::bound::DeleteUrlCacheEntryAReplacement, &DeleteAndPostCheck);
    tavrel::app::OnMainWindowClosing();
  }

  EXPECT_EQ(deleted, matching) << "each matching entry once, in the listing's order";
  // The probe was queued before the purge began, so a count of 1 means messages first ran right
  // after the first deletion.
  EXPECT_EQ(deletionsWhenProbeRan, 1) << "messages ran before the first deletion, or not after it";
  ASSERT_EQ(checks.size(), matching.size()) << "one run of messages after each deletion";
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i].url);
    EXPECT_EQ(checks[i].deletionsSincePreviousCheck, 1);
    EXPECT_TRUE(checks[i].entryGone) << "messages ran before the entry was deleted";
  }
  MSG left;
  EXPECT_FALSE(::PeekMessageA(&left, checkWindow, 0, 0, PM_NOREMOVE)) << "a check was left in the queue";
  // Six entries less four matching leave 2.
  EXPECT_EQ(CacheUrls().size(), 2u);
}

TEST_F(CookiePurge, WithNothingToDeleteNoMessageRuns) {
  ASSERT_TRUE(AddCacheEntry("http://127.0.9.4/page"));
  ::PostThreadMessageA(::GetCurrentThreadId(), kProbeMessage, 0, 0);

  // With no deletion, the hook never sees the probe and it stays queued; the same is expected
  // below for an empty cache.
  tavrel::app::OnMainWindowClosing();  // one entry, none matching

  EXPECT_EQ(probesSeen, 0);
  EXPECT_TRUE(ProbeWaiting());
  ClearCache();
  tavrel::app::OnMainWindowClosing();  // an empty cache
  EXPECT_EQ(probesSeen, 0);
  EXPECT_TRUE(ProbeWaiting());
}

}  // namespace
