// Failure messages of the text tests: printable ASCII as it is, every other
// byte (code page 936 lead and trail bytes, control bytes) as \xNN.
#pragma once

#include <string>

namespace tavrel::test_support {

inline std::string ShowBytes(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : text) {
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

}  // namespace tavrel::test_support
