// Canonical bearing source metadata.
#include "brightwake/core/bearing_reference/bearing_source_check.h"

#include <map>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Brings bearing source metadata into one canonical form, or fails with a message at the first bad
// entry. Keys and references are normalised before entries are compared, so the result holds one
// entry per normalised key.
constexpr std::string_view kBearingSourceContract = "BrightwakeBearingSourceMetadata";

}  // namespace

Result<std::optional<BearingSourceMetadata>> check_bearing_source_metadata(const BearingSourceMetadata& metadata) {
  if (metadata.contract_name != kBearingSourceContract || metadata.contract_version != 1) {
    return fail("Bearing source metadata must use " + std::string(kBearingSourceContract) + "/v1");
  }
  std::map<std::string, BearingSourceValue> by_key;
  for (const BearingSourceValue& entry : metadata.values) {
    std::string key = normalize_bearing_key(entry.key);
    if (key.empty()) return fail("Bearing source metadata contains an empty value key");
    auto reference = read_bearing_reference(entry.reference);
    if (!reference) return fail("Bearing source metadata has invalid reference for " + key);
    // A declination key that normalises to nothing counts as none given.
    std::optional<std::string> declination;
    if (entry.declination_key) {
      std::string d = normalize_bearing_key(*entry.declination_key);
      if (!d.empty()) declination = std::move(d);
    }
    BearingSourceValue canonical{key, std::move(*reference), std::move(declination)};
    auto found = by_key.find(key);
    // Repeats are compared in canonical form: references " TRUE " and "true" under one key agree
    // and collapse, while "true" and "magnetic" conflict.
    if (found != by_key.end() && !(found->second == canonical)) {
      return fail("Bearing source metadata contains conflicting entries for " + key);
    }
    by_key.insert_or_assign(std::move(key), std::move(canonical));
  }
  // An empty list is a success without metadata, which callers must tell apart from a failure.
  if (by_key.empty()) return std::optional<BearingSourceMetadata>();
  BearingSourceMetadata out;
  out.contract_name = std::string(kBearingSourceContract);
  out.contract_version = 1;
  // The map's order makes the output ascend by key, whatever the input order.
  for (auto& [key, value] : by_key) out.values.push_back(std::move(value));
  return std::optional<BearingSourceMetadata>(std::move(out));
}

}  // namespace bw::core
