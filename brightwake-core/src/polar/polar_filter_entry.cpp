// Field table of a stored polar filter entry.
#include "brightwake/core/polar/polar_filter_entry.h"

#include "brightwake/json/record.h"

namespace bw::core {

// Ties the JSON keys of a stored polar filter entry to its members and reads whole lists of such
// entries. The table is a function-local static, built on the first call and shared afterwards,
// and the key look-up asks this same table, so a renamed key changes in one place.
const json::RecordSpec& PolarFilterEntry::json_record() {
  using json::field;
  using P = PolarFilterEntry;
  static const json::RecordSpec record_spec("PolarFilterEntry", {
                                                             field("type", &P::type).defaulted(),
                                                             field("mode", &P::mode).defaulted(),
                                                             field("thresholdKn", &P::threshold_kn).defaulted(),
                                                             field("thresholdAbsDeg", &P::threshold_abs_deg).defaulted(),
                                                             field("centerAbsAtwDeg", &P::center_abs_atw_deg).defaulted(),
                                                             field("centerSogKn", &P::center_sog_kn).defaulted(),
                                                             field("radiusKn", &P::radius_kn).defaulted(),
                                                         });
  return record_spec;
}

std::size_t polar_filter_entry_field_from_key(std::string_view key) {
  return PolarFilterEntry::json_record().position_of(key);
}

// An element that cannot be read is skipped without failing the rest. Order is kept but indexes
// may shift: if the second of three is unreadable, the third comes back at index 1.
std::vector<PolarFilterEntry> readable_polar_filter_entries(const json::Array& stored) {
  std::vector<PolarFilterEntry> kept;
  for (const json::Value& element : stored) {
    auto entry = json::read_contract_from_value<PolarFilterEntry>(element);
    if (entry.ok()) kept.push_back(std::move(entry).value());
  }
  return kept;
}

}  // namespace bw::core
