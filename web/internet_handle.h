// Ownership of the internet library's handles (session, connection, request):
// each is closed once, through the bound InternetCloseHandle.
#pragma once

#include "runtime/bound_api.h"
#include "runtime/unique_handle.h"

namespace tavrel::web {

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle Empty() { return nullptr; }
  static void Close(Handle handle) { bound::InternetCloseHandle(handle); }
};

using InternetHandle = UniqueHandle<InternetHandleTraits>;

}  // namespace tavrel::web
