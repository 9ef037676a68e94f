// Sailteck CSV: the instrument's export with fixed column names; its heading is magnetic.
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"

namespace bw::core {

namespace {

// Reads Sailteck CSV by renaming its cleaned header cells to the shared column names, so "sog_kts"
// becomes "sog", and leaves the rest to parse_fixed_name_csv.
constexpr Rename kSailteckKeys[] = {
    {"trim", "pitch"}, {"sog_kts", "sog"}, {"cog_true", "cog"}, {"hdg_mag", "heading"}, {"heading_mag", "heading"}};

}  // namespace

std::string sailteck_column_key(std::string_view cleaned_cell) {
  return std::string(renamed(kSailteckKeys, cleaned_cell));
}

Result<CanonicalImportRecord> parse_sailteck_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  // Built once and shared by later calls; it ties the provider's names to the header test, the
  // refusal message and the key function.
  static const FixedNameDialect kSailteck{{"sailteck-csv", "sailteck_csv", "Sailteck CSV", "isSailteckCsv"},
                                          is_sailteck_header, kNotSailteckCsvMessage, sailteck_column_key};
  return parse_fixed_name_csv(kSailteck, bytes, file_name, std::move(patch));
}

}  // namespace bw::core
