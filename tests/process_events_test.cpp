// Letting pending messages run: order, the window layer's message hook,
// translation, and the quit message that must stay in the queue.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "runtime/process_events.h"
#include "tests/message_window.h"

namespace tavrel {
namespace {

using testing::DrainQueue;
using testing::kTestMessageFirst;
using testing::MessageWindow;

std::vector<UINT> MessagesOf(const MessageWindow& window) {
  std::vector<UINT> ids;
  for (const auto& received : window.received()) ids.push_back(received.message);
  return ids;
}

// What is still queued, taken out in order (at most a few).
std::vector<UINT> RemainingQueue() {
  std::vector<UINT> ids;
  MSG message;
  for (int i = 0; i < 20 && ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) ids.push_back(message.message);
  return ids;
}

class ProcessPendingMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { DrainQueue(); }
  void TearDown() override {
    SetMessageHook(nullptr);
    DrainQueue();
  }
  MessageWindow window_;
};

TEST_F(ProcessPendingMessagesTest, DispatchesEveryPendingMessageInOrderAndReturnsOnAnEmptyQueue) {
  ProcessPendingMessages();  // nothing queued: returns at once
  EXPECT_TRUE(window_.received().empty());

  for (UINT i = 0; i < 5; ++i) ASSERT_TRUE(::PostMessageA(window_.handle(), kTestMessageFirst + i, i, 0));
  ProcessPendingMessages();
  EXPECT_EQ(MessagesOf(window_), (std::vector<UINT>{kTestMessageFirst, kTestMessageFirst + 1, kTestMessageFirst + 2,
                                                    kTestMessageFirst + 3, kTestMessageFirst + 4}));
  EXPECT_TRUE(RemainingQueue().empty());
}

TEST_F(ProcessPendingMessagesTest, LeavesTheQuitMessageInTheQueue) {
  // The quit request of PostQuitMessage comes after every posted message.
  ::PostMessageA(window_.handle(), kTestMessageFirst, 0, 0);
  ::PostQuitMessage(7);
  ::PostMessageA(window_.handle(), kTestMessageFirst + 1, 0, 0);
  ProcessPendingMessages();
  EXPECT_EQ(MessagesOf(window_), (std::vector<UINT>{kTestMessageFirst, kTestMessageFirst + 1}));
  MSG message;
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);

  // A quit message posted in line stops the run where it stands; what lies
  // behind it waits too.
  window_.clear();
  ::PostMessageA(window_.handle(), kTestMessageFirst, 0, 0);
  ::PostThreadMessageA(::GetCurrentThreadId(), WM_QUIT, 9, 0);
  ::PostMessageA(window_.handle(), kTestMessageFirst + 1, 0, 0);
  ProcessPendingMessages();
  ProcessPendingMessages();  // a second run does not take it either
  EXPECT_EQ(MessagesOf(window_), (std::vector<UINT>{kTestMessageFirst}));
  EXPECT_EQ(RemainingQueue(), (std::vector<UINT>{WM_QUIT, kTestMessageFirst + 1}));
}

std::vector<UINT>* hookSaw = nullptr;
bool ConsumeOddMessages(MSG& message) {
  if (hookSaw != nullptr) hookSaw->push_back(message.message);
  return (message.message - kTestMessageFirst) % 2 == 1;
}

TEST_F(ProcessPendingMessagesTest, TheMessageHookSeesEachMessageFirstAndMayTakeIt) {
  std::vector<UINT> saw;
  hookSaw = &saw;
  SetMessageHook(&ConsumeOddMessages);
  EXPECT_EQ(CurrentMessageHook(), &ConsumeOddMessages);
  for (UINT i = 0; i < 4; ++i) ::PostMessageA(window_.handle(), kTestMessageFirst + i, 0, 0);
  // A thread message reaches the hook too.
  ::PostThreadMessageA(::GetCurrentThreadId(), kTestMessageFirst + 5, 0, 0);
  ProcessPendingMessages();
  hookSaw = nullptr;
  EXPECT_EQ(saw, (std::vector<UINT>{kTestMessageFirst, kTestMessageFirst + 1, kTestMessageFirst + 2,
                                    kTestMessageFirst + 3, kTestMessageFirst + 5}));
  EXPECT_EQ(MessagesOf(window_), (std::vector<UINT>{kTestMessageFirst, kTestMessageFirst + 2}));
  EXPECT_TRUE(RemainingQueue().empty());
}

TEST_F(ProcessPendingMessagesTest, TranslatesKeysIntoCharacters) {
  ::PostMessageA(window_.handle(), WM_KEYDOWN, 'A', 0x001E0001);
  ProcessPendingMessages();
  ASSERT_EQ(MessagesOf(window_), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
  EXPECT_EQ(window_.received()[1].wParam, static_cast<WPARAM>('a'));
}

}  // namespace
}  // namespace tavrel
