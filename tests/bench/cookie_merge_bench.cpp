// Times the cookie merge on long cookie texts: the old text holds N items,
// the received text N/2, of which a quarter renew old cookies, a tenth
// delete old ones and some repeat one another. Prints one line per size.
// Usage: cookie_merge_bench [largest item count, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/text_ops.h"
#include "web/cookie_merge.h"

namespace {

using tavrel::Text;

struct Texts {
  Text cookie;
  Text received;
};

Texts MakeTexts(int items) {
  Texts texts;
  for (int i = 0; i < items; ++i) {
    if (i > 0) texts.cookie += "; ";
    texts.cookie += "name" + std::to_string(i) + "=value" + std::to_string(i * 7);
  }
  for (int j = 0; j < items / 2; ++j) {
    if (j > 0) texts.received += "; ";
    if (j % 10 == 0) {
      texts.received += "name" + std::to_string(j * 2) + "=deleted";
    } else if (j % 4 == 0) {
      texts.received += "name" + std::to_string(j) + "=renewed";
    } else if (j % 7 == 0) {
      texts.received += "fresh" + std::to_string(j - 1) + "=x";  // repeats the item before
    } else {
      texts.received += "fresh" + std::to_string(j) + "=x";
    }
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::printf("%10s %12s %12s %14s %12s\n", "items", "cookie bytes", "merge ms", "ns per item", "items after");
  for (int items = 100; items <= largest; items *= 10) {
    const Texts texts = MakeTexts(items);
    // Small sizes run several times; the best run is shown.
    const int runs = items <= 1000 ? 20 : (items <= 10000 ? 5 : 3);
    double bestMs = 0;
    std::size_t after = 0;
    for (int run = 0; run < runs; ++run) {
      Text cookie = texts.cookie;
      Text received = texts.received;
      const auto start = std::chrono::steady_clock::now();
      const Text merged = tavrel::web::MergeCookies(cookie, received);
      const auto stop = std::chrono::steady_clock::now();
      const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
      if (run == 0 || ms < bestMs) bestMs = ms;
      after = tavrel::text::Split(merged, "; ").size();
    }
    std::printf("%10d %12zu %12.3f %14.1f %12zu\n", items, texts.cookie.size(), bestMs, bestMs * 1e6 / items, after);
  }
  return 0;
}
