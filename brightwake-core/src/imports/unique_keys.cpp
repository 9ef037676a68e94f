// Unique value keys within one log.
#include "brightwake/core/imports/unique_keys.h"

#include "brightwake/core/imports/csv/csv_header.h"

namespace bw::core {

namespace {
// Highest numeric suffix tried before a key is left as it is.
constexpr int kMaxKeySuffix = 9999;
}  // namespace

std::string unique_column_key(std::string_view name, std::unordered_set<std::string>& used) {
  std::string key = clean_csv_header(name);
  if (key.empty()) return key;
  if (used.insert(key).second) return key;
  for (int n = 2; n <= kMaxKeySuffix; ++n) {
    std::string candidate = key + "_" + std::to_string(n);
    if (used.insert(candidate).second) return candidate;
  }
  return key;
}

}  // namespace bw::core
