// Replacing a bound platform function for the length of a scope. Only in test
// builds (TAVREL_PLATFORM_SEAM): the libraries that tests link are built with
// it, tavrel.exe is not.
//
//   tavrel::test_support::Replacement open(tavrel::bound::InternetOpenAReplacement, &FakeInternetOpenA);
//
// A replacement that passes the call on calls tavrel::bound::InternetOpenABound().
#pragma once

#if !defined(TAVREL_PLATFORM_SEAM)
#error "platform_seam.h is for test builds linked with the *_seam libraries"
#endif

#include <atomic>

#include "runtime/bound_api.h"

namespace tavrel::test_support {

template <class Fn>
class Replacement {
 public:
  Replacement(std::atomic<Fn>& slot, Fn replacement) : slot_(slot), previous_(slot.exchange(replacement)) {}
  ~Replacement() { slot_.store(previous_); }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

 private:
  std::atomic<Fn>& slot_;
  Fn previous_;
};

}  // namespace tavrel::test_support
