#include "runtime/bound_api.h"

#include <string>

#include "runtime/fatal_error.h"

namespace tavrel::bound {

void* Resolve(const char* dll, const char* name) {
  HMODULE module = ::GetModuleHandleA(dll);
  if (module == nullptr) module = ::LoadLibraryA(dll);
  FARPROC proc = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  if (proc == nullptr) {
    FatalErrorBox(std::string("Cannot find the system function ") + name + " in " + dll + ".", -1);
  }
  return reinterpret_cast<void*>(proc);
}

}  // namespace tavrel::bound
