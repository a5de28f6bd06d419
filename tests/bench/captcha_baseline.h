// The minimal program of the captcha round-trip bench: a message-only window
// that takes the partner's 0x8075 and, on a thread of its own, does the
// program's work with nothing around it (one GET through the internet library,
// the body written to code.png, the ready notice sent, a second's hold). It
// marks the trip's stages in its own code (tests/bench/stage_marks.h). With
// the browser, its user-interface thread also hosts the WebBrowser control on
// the booking page, as tavrel.exe's does.
#pragma once

#include <windows.h>

#include <string>

namespace tavrel::bench {

// Announces the window to `partner` (kind 88) and runs until it is closed.
// Non-zero when the browser was asked for and cannot be hosted.
int RunCaptchaBaseline(HWND partner, const std::string& host, const std::string& directory, bool withBrowser);

}  // namespace tavrel::bench
