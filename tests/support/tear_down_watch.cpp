#include "tests/support/tear_down_watch.h"

#include <windows.h>

#include <cstdlib>

#include "app/captcha_worker.h"

namespace {

// The marker's path, made before the program starts and kept in a plain
// array, so that nothing the check uses is itself torn down.
char g_marker[MAX_PATH + 64] = {};

void NoteTearDownUnderWorker() {
  if (!tavrel::app::CaptchaFetchRunning()) return;
  HANDLE file = ::CreateFileA(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

int WatchTearDown() {
  DWORD length = ::GetModuleFileNameA(nullptr, g_marker, MAX_PATH);
  while (length > 0 && g_marker[length - 1] != '\\') --length;
  ::lstrcpynA(g_marker + length, tavrel::test_support::kTornDownUnderWorkerFile, 64);
  return std::atexit(NoteTearDownUnderWorker);
}

const int g_watching = WatchTearDown();

}  // namespace
