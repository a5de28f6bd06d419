#include "web/cookie_merge.h"

#include <string_view>
#include <unordered_set>

#include "runtime/text_ops.h"

namespace tavrel::web {
namespace {

const Text kItemSeparator = "; ";

// Whether the item's last 8 bytes are exactly "=deleted": how a server says
// that a cookie is gone.
bool IsDeletion(const Text& item) {
  static constexpr std::string_view kDeleted = "=deleted";
  return item.size() >= kDeleted.size() && std::string_view(item).substr(item.size() - kDeleted.size()) == kDeleted;
}

}  // namespace

// A cookie text may hold many thousands of items, so names and items are
// looked up in hash sets (exact bytes) rather than by scanning the lists;
// the order of the result and which of equal items wins are those of a scan.
Text MergeCookies(Text& cookieText, Text& receivedText) {
  cookieText = text::RemoveSpaces(cookieText);
  receivedText = text::RemoveSpaces(receivedText);
  const TextArray oldItems = text::Split(cookieText, ";");
  TextArray gathered = text::Split(receivedText, ";");

  // The names of the gathered items. Received items all stay, whatever their
  // names; an old item joins only when no gathered item has its name yet, so
  // among old items the first of a name wins.
  std::unordered_set<Text> gatheredNames;
  gatheredNames.reserve(gathered.size() + oldItems.size());
  for (const Text& item : gathered) gatheredNames.insert(CookieName(item));
  for (const Text& item : oldItems) {
    Text name = CookieName(item);
    if (gatheredNames.insert(std::move(name)).second) gathered.push_back(item);
  }

  Text joined;
  for (const Text& item : gathered) {
    if (IsDeletion(item)) continue;
    joined += item;
    joined += kItemSeparator;
  }
  joined = text::Left(joined, text::Length(joined) - 2);

  cookieText = JoinUnique(joined, kItemSeparator);
  return cookieText;
}

Text CookieName(const Text& item) {
  const int equals = text::Find(item, "=");
  return text::Trim(equals == -1 ? item : text::Left(item, equals - 1));
}

bool HasCookieName(const TextArray& items, const Text& name) {
  for (const Text& item : items) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

Text JoinUnique(const Text& text, const Text& separator) {
  const TextArray pieces = text::Split(text, separator);
  // Views into `pieces`, which does not change while they live.
  std::unordered_set<std::string_view> seen;
  seen.reserve(pieces.size());
  Text result;
  for (const Text& piece : pieces) {
    if (!seen.insert(piece).second) continue;
    result += piece;
    result += separator;
  }
  return text::Left(result, text::Length(result) - text::Length(separator));
}

int IndexOfText(const TextArray& items, const Text& text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i + 1);
  }
  return -1;
}

}  // namespace tavrel::web
