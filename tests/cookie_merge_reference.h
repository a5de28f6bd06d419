// The cookie merge written out step by step with list scans, exactly as the
// merge is defined, with none of the hashing that keeps the real one fast.
// Quadratic: for checking the real merge on texts of moderate size only.
#pragma once

#include "runtime/text.h"
#include "runtime/text_ops.h"

namespace tavrel::reference {

inline Text CookieName(const Text& item) {
  const int p = text::Find(item, "=");
  Text name = (p == -1) ? item : text::Left(item, p - 1);
  return text::Trim(name);
}

inline bool HasCookieName(const TextArray& items, const Text& name) {
  for (int i = 1; i <= static_cast<int>(items.size()); ++i) {
    if (CookieName(ItemAt(items, i)) == name) return true;
  }
  return false;
}

inline int IndexOfText(const TextArray& items, const Text& text) {
  for (int i = 1; i <= static_cast<int>(items.size()); ++i) {
    if (ItemAt(items, i) == text) return i;
  }
  return -1;
}

inline Text JoinUnique(const Text& text, const Text& separator) {
  const TextArray pieces = text::Split(text, separator);
  TextArray seen;
  Text result;
  for (int i = 1; i <= static_cast<int>(pieces.size()); ++i) {
    const Text& piece = ItemAt(pieces, i);
    if (IndexOfText(seen, piece) == -1) {
      seen.push_back(piece);
      result = result + piece + separator;
    }
  }
  return text::Left(result, text::Length(result) - text::Length(separator));
}

inline Text MergeCookies(Text& cookieText, Text& receivedText) {
  // 1. Spaces out of both of the caller's texts.
  cookieText = text::RemoveSpaces(cookieText);
  receivedText = text::RemoveSpaces(receivedText);
  // 2. Old and gathered items.
  const TextArray oldItems = text::Split(cookieText, ";");
  TextArray gathered = text::Split(receivedText, ";");
  // 3. Old items whose names are not gathered yet join the gathered ones.
  for (int i = 1; i <= static_cast<int>(oldItems.size()); ++i) {
    const Text name = CookieName(ItemAt(oldItems, i));
    if (!HasCookieName(gathered, name)) gathered.push_back(ItemAt(oldItems, i));
  }
  // 4. Every gathered item but the deletions, each followed by "; ".
  cookieText = Text();
  for (int i = 1; i <= static_cast<int>(gathered.size()); ++i) {
    const Text& item = ItemAt(gathered, i);
    if (text::Right(item, 8) != "=deleted") cookieText = cookieText + item + "; ";
  }
  // 5. The final "; " cut off.
  cookieText = text::Left(cookieText, text::Length(cookieText) - 2);
  // 6. Repeated items out.
  cookieText = JoinUnique(cookieText, "; ");
  // 7. A copy.
  return cookieText;
}

}  // namespace tavrel::reference
