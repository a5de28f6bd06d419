// The run time's process-level commands: the program's directory, the INI
// read, starting a thread and writing a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "runtime/program_env.h"

namespace {

using namespace tavrel::form;

std::string Scratch(const char* name) { return ProgramDirectory() + "\\" + name; }

std::string ReadAll(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  ::CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

TEST(ProgramDirectory, IsTheExecutablesDirectoryWithoutTrailingBackslash) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string exe = path;
  EXPECT_EQ(ProgramDirectory(), exe.substr(0, exe.find_last_of('\\')));
  EXPECT_NE(ProgramDirectory().back(), '\\');
}

TEST(ReadIniText, GivesTheValueOrTheEmptyTextAndCutsLongValues) {
  std::string path = Scratch("program_env_test.ini");
  std::string longValue(12000, '7');
  std::string content = "[tx]\r\ndk=  42 \r\nempty=\r\nlong=" + longValue + "\r\n";
  ASSERT_TRUE(WriteFileBytes(path, tavrel::ByteBuffer(content.begin(), content.end())));
  EXPECT_EQ(ReadIniText(path, "tx", "dk"), "42");
  EXPECT_EQ(ReadIniText(path, "tx", "empty"), "");
  EXPECT_EQ(ReadIniText(path, "tx", "missing"), "");
  EXPECT_EQ(ReadIniText(path, "other", "dk"), "");
  EXPECT_EQ(ReadIniText(Scratch("no-such-file.ini"), "tx", "dk"), "");
  EXPECT_EQ(ReadIniText(path, "tx", "long"), longValue.substr(0, 10239));
  ::DeleteFileA(path.c_str());
}

TEST(WriteFileBytes, CreatesTruncatesAndFailsOnAFileHeldOpen) {
  std::string path = Scratch("program_env_test.bin");
  ::DeleteFileA(path.c_str());
  std::string first("first content\0with zero", 23);
  ASSERT_TRUE(WriteFileBytes(path, tavrel::ByteBuffer(first.begin(), first.end())));
  EXPECT_EQ(ReadAll(path), first);
  ASSERT_TRUE(WriteFileBytes(path, tavrel::ByteBuffer{'x'}));
  EXPECT_EQ(ReadAll(path), "x");
  ASSERT_TRUE(WriteFileBytes(path, tavrel::ByteBuffer{}));
  EXPECT_EQ(ReadAll(path), "");
  // Another holder that shares nothing keeps the file as it is.
  ASSERT_TRUE(WriteFileBytes(path, tavrel::ByteBuffer{'k', 'e', 'p', 't'}));
  HANDLE holder = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFileBytes(path, tavrel::ByteBuffer{'n', 'e', 'w'}));
  ::CloseHandle(holder);
  EXPECT_EQ(ReadAll(path), "kept");
  ::DeleteFileA(path.c_str());
}

std::atomic<std::int32_t> g_threadArgument{0};
std::atomic<DWORD> g_threadId{0};

TEST(StartThread, RunsTheRoutineWithItsArgumentOnANewThread) {
  for (std::int32_t argument : {7, -1, 0}) {
    g_threadArgument = 12345;
    HANDLE thread = StartThread(
        [](std::int32_t value) {
          g_threadArgument = value;
          g_threadId = ::GetCurrentThreadId();
        },
        argument);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    ::CloseHandle(thread);
    EXPECT_EQ(g_threadArgument.load(), argument);
    EXPECT_NE(g_threadId.load(), ::GetCurrentThreadId());
  }
}

}  // namespace
