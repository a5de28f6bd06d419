// Linked only into the probe build (tavrel_probe.exe): it watches the end of
// the process. Should the C run time begin tearing static objects down
// (atexit handlers, destructors) while a captcha worker still runs, it leaves
// this file in the program's directory.
#pragma once

namespace tavrel::test_support {

inline constexpr char kTornDownUnderWorkerFile[] = "torn-down-under-worker";

}  // namespace tavrel::test_support
