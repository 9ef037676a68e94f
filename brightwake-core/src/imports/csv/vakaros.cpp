// Vakaros CSV: the instrument's export with fixed column names, three of them renamed.
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"

namespace bw::core {

namespace {

// Each pair gives the export's column name first and the key used by the import second.
constexpr Rename kVakarosKeys[] = {{"trim", "pitch"}, {"hdg_true", "heading"}, {"sog_kts", "sog"}};

}  // namespace

std::string vakaros_column_key(std::string_view cleaned_cell) { return std::string(renamed(kVakarosKeys, cleaned_cell)); }

Result<CanonicalImportRecord> parse_vakaros_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  // Built on the first call and shared by later ones; the dialect carries the header check, its
  // error message and the renaming function, so parse_fixed_name_csv needs nothing else specific
  // to this export.
  static const FixedNameDialect kVakaros{{"vakaros-csv", "vakaros_csv", "Vakaros CSV", "isVakarosCsv"},
                                         is_vakaros_header, kNotVakarosCsvMessage, vakaros_column_key};
  return parse_fixed_name_csv(kVakaros, bytes, file_name, std::move(patch));
}

}  // namespace bw::core
