// Texts, byte buffers, text arrays and optional arguments: the value types
// that every routine of the program passes around. No Windows header here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// A text is a run of bytes in the ANSI code page (936 for the program's own
// literals). The empty text and an absent text are the same thing.
using Text = std::string;

// A counted run of bytes: request and response bodies.
using ByteBuffer = std::vector<unsigned char>;

// A growable list of texts that owns copies of them. The routines that the
// program is built from count its items from 1; use ItemAt for that.
using TextArray = std::vector<Text>;

// A text as the platform takes it: the empty text as no text at all.
inline const char* TextOrNull(const Text& text) { return text.empty() ? nullptr : text.c_str(); }

inline const Text& ItemAt(const TextArray& items, int oneBased) { return items[static_cast<std::size_t>(oneBased - 1)]; }

// An optional argument travels as a value and a flag that tells whether the
// caller supplied it. An omitted argument is the empty value with flag false.
template <class T>
struct Opt {
  T value{};
  bool supplied = false;
};

template <class T>
Opt<T> Given(T value) {
  return Opt<T>{std::move(value), true};
}

// A reference to a caller's variable that may be left out (the in/out and out
// parameters). Omitted, it points at nothing and the routine works on a
// scratch value of its own.
template <class T>
struct OptRef {
  T* target = nullptr;
  bool supplied() const { return target != nullptr; }
};

template <class T>
OptRef<T> GivenRef(T& variable) {
  return OptRef<T>{&variable};
}

}  // namespace tavrel
