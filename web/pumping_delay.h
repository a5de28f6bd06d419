// A delay that keeps the calling thread's messages flowing: the thread waits
// on a waitable timer and its own queue at once, and lets its pending
// messages run whenever new ones arrive. A quit message stays in the queue.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace tavrel::web {

// Holds the calling thread for `interval` units and returns true. The unit
// code selects the unit: 0 (or omitted) milliseconds, 1 seconds, 2 minutes,
// 3 hours, any other value that many milliseconds. A wait whose due time is
// zero or positive (interval 0 or omitted, or a negative interval) names a
// moment that has passed and returns at once.
bool PumpingDelay(Opt<int> interval = {}, Opt<int> unitCode = {});

// The timer's due time for the arguments, in 100-nanosecond units: negative
// is that long from now, zero or positive an absolute time from 1601-01-01
// UTC. A magnitude beyond 64 bits is held at the nearest 64-bit value.
std::int64_t DelayDueTime(Opt<int> interval, Opt<int> unitCode);

// The wait used when no timer can be had: the same time, on the thread's
// queue alone, letting its messages run; the timeout is worked out again from
// a monotonic clock after every wake.
void WaitOnQueueAlone(std::int64_t dueTime);

}  // namespace tavrel::web
