/*
 * Builds the trimmed, upper-case key by which gas types are compared and deduplicated, and holds
 * small text helpers: a lenient integer parse, a translated failure message, and the line of a
 * byte offset.
 */
#include "records/TextUtil.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/QMLanguage.h"

namespace norvia {

std::string GasTypeKey(std::string_view gasType) { return UpperCase(Trim(gasType)); }

bool SameGasType(std::string_view a, std::string_view b) { return GasTypeKey(a) == GasTypeKey(b); }

std::vector<std::string> OneSpellingPerGasType(const std::vector<std::string>& types) {
  std::vector<std::string> spellings;
  std::unordered_set<std::string> met;
  for (const std::string& type : types) {
    std::string key = GasTypeKey(type);
    // Blank keys are skipped, and insert fails for a key already met, so only the first spelling
    // of each gas type stays.
    if (!key.empty() && met.insert(std::move(key)).second) spellings.push_back(type);
  }
  return spellings;
}

int32_t ReadLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // 2^31: "-2147483648" reads exactly, and capping after each digit keeps the int64 from
  // overflowing on long digit runs.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  // "+2147483648" stops at the cap and becomes the int32 maximum.
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

std::string FailureText(const char* english, std::string_view file, std::string_view reason) {
  std::string text = _(english);
  text += '\n';
  text += file;
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

std::size_t LineOf(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

}  // namespace norvia
