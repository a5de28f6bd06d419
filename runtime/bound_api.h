// The platform functions that the program's routines call, bound by name from
// their system libraries on first use. This is the one place that binds them:
// each binding resolves once (thread-safe static initialisation) and a
// function that cannot be found ends the program with a fatal error box that
// names it. Call them as bound::InternetOpenA(...).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wininet.h>

#include <atomic>
#include <utility>

// The SDK headers make RtlMoveMemory a macro for memmove; the program calls
// the exported function itself.
#undef RtlMoveMemory

namespace tavrel::bound {

// LoadLibraryA + GetProcAddress; never returns null.
void* Resolve(const char* dll, const char* name);

}  // namespace tavrel::bound

#if defined(TAVREL_PLATFORM_SEAM)
// Test builds only: each bound function also has a replacement slot, so that
// a test can record the calls a routine makes or make a chosen call fail
// (tests/support/platform_seam.h); fn##Bound() stays the real function, for a
// replacement that passes the call on. The shipped program is built without
// TAVREL_PLATFORM_SEAM: it has no slot and nothing that switches.
namespace tavrel::bound {
template <class Fn>
Fn ReplacementOr(const std::atomic<Fn>& replacement, Fn (*bound)()) {
  const Fn chosen = replacement.load();
  return chosen != nullptr ? chosen : bound();
}
}  // namespace tavrel::bound
#define TAVREL_SEAM_SLOT(fn, type) inline std::atomic<type> fn##Replacement{nullptr};
#define TAVREL_CALLEE(fn) ::tavrel::bound::ReplacementOr(fn##Replacement, &fn##Bound)
#else
#define TAVREL_SEAM_SLOT(fn, type)
#define TAVREL_CALLEE(fn) fn##Bound()
#endif

#define TAVREL_BIND_AS(dll, fn, type)                                                        \
  inline type fn##Bound() {                                                                 \
    static const type bound = reinterpret_cast<type>(::tavrel::bound::Resolve(dll, #fn));    \
    return bound;                                                                           \
  }                                                                                         \
  TAVREL_SEAM_SLOT(fn, type)                                                                \
  template <class... Args>                                                                  \
  auto fn(Args&&... args) {                                                                 \
    return TAVREL_CALLEE(fn)(std::forward<Args>(args)...);                                  \
  }
#define TAVREL_BIND(dll, fn) TAVREL_BIND_AS(dll, fn, decltype(&::fn))

namespace tavrel::bound {

// Internet library.
TAVREL_BIND("wininet.dll", InternetOpenA)
TAVREL_BIND("wininet.dll", InternetConnectA)
TAVREL_BIND("wininet.dll", HttpOpenRequestA)
TAVREL_BIND("wininet.dll", HttpSendRequestA)
TAVREL_BIND("wininet.dll", InternetReadFile)
TAVREL_BIND("wininet.dll", HttpQueryInfoA)
TAVREL_BIND("wininet.dll", InternetCloseHandle)
TAVREL_BIND("wininet.dll", FindFirstUrlCacheEntryA)
TAVREL_BIND("wininet.dll", FindNextUrlCacheEntryA)
TAVREL_BIND("wininet.dll", FindCloseUrlCache)
TAVREL_BIND("wininet.dll", DeleteUrlCacheEntryA)

// Window lookup and messages.
TAVREL_BIND("user32.dll", FindWindowExA)
TAVREL_BIND("user32.dll", GetWindow)
TAVREL_BIND("user32.dll", GetWindowThreadProcessId)
TAVREL_BIND("user32.dll", SendMessageA)
TAVREL_BIND("user32.dll", MsgWaitForMultipleObjects)
// The timer that watches while a close waits: a test takes it away to see
// what the close's other roads do alone.
TAVREL_BIND("user32.dll", SetTimer)
// The run time's fatal error box.
TAVREL_BIND("user32.dll", MessageBoxA)
// The form window's creation and first show, and the browser control's
// creation: what the launcher, the desktop and the control do there differs
// from machine to machine.
TAVREL_BIND("user32.dll", CreateWindowExA)
TAVREL_BIND("user32.dll", ShowWindow)
TAVREL_BIND("ole32.dll", CoCreateInstance)

// Time, timers and memory.
TAVREL_BIND("kernel32.dll", GetLocalTime)
TAVREL_BIND("kernel32.dll", CreateWaitableTimerA)
TAVREL_BIND("kernel32.dll", SetWaitableTimer)
TAVREL_BIND("kernel32.dll", CloseHandle)
TAVREL_BIND("kernel32.dll", VirtualAlloc)
TAVREL_BIND("kernel32.dll", VirtualLock)
TAVREL_BIND("kernel32.dll", VirtualUnlock)
TAVREL_BIND("kernel32.dll", VirtualFree)
TAVREL_BIND("kernel32.dll", IsBadReadPtr)
TAVREL_BIND("kernel32.dll", IsBadWritePtr)
TAVREL_BIND("kernel32.dll", IsBadStringPtrA)
TAVREL_BIND("kernel32.dll", lstrcpyA)
TAVREL_BIND("kernel32.dll", lstrlenA)
// Its type is spelt out, as the SDK declares it only as a macro.
using RtlMoveMemoryFn = void(WINAPI*)(void*, const void*, SIZE_T);
TAVREL_BIND_AS("kernel32.dll", RtlMoveMemory, RtlMoveMemoryFn)

}  // namespace tavrel::bound
