// Rows of the export document's "Values" table.
#include <gtest/gtest.h>

#include "brightwake/core/session/value_registry_export.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Builds export rows from JSON objects and compares their text cells, then checks the memory size
// texts on their own. The row text must be valid JSON, as the parse result is used without a
// check. A row's memory cell shows the same form of text that memory_size_text gives.
std::vector<std::string> cells_of(std::string_view row) { return value_registry_export_row(*json::parse(row)).cells; }

TEST(ValueRegistryExport, builds_eleven_text_cells) {
  // A missing stored count shows a dash, unlike the memory cell, which shows zero bytes.
  EXPECT_EQ(cells_of("{}"), (std::vector<std::string>{"", "", "", "", "", "", "", "\u2013", "0 B", "", "Default"}));
  // A stored count of 0 prints as "0", and 1572864 / 1048576 gives 1.5 MB. The null flag becomes
  // an empty text, hence the trailing separator.
  EXPECT_EQ(cells_of(R"({"logCount":2,"key":"sog","displayName":"SOG","units":"kn","storage":"dense","derived":true,)"
                     R"("points":1200,"storedCount":0,"memoryBytes":1572864,"pointMode":"normal","defined":true,)"
                     R"("flags":["windward",3,null]})"),
            (std::vector<std::string>{"2", "sog", "SOG", "kn", "dense", "true", "1200", "0", "1.5 MB", "normal",
                                      "Defined, windward, 3, "}));
  // Only the JSON value true is seen to count as defined; the text "true" does not.
  EXPECT_EQ(cells_of(R"({"defined":"true","storedCount":null})")[10], "Default");
  EXPECT_EQ(cells_of(R"({"storedCount":null})")[7], "\u2013");
  EXPECT_EQ(json::write_contract_compact(value_registry_export_row(*json::parse("{}"))).substr(0, 24),
            R"({"kind":"data","cells":[)");
}

TEST(ValueRegistryExport, writes_memory_sizes) {
  // The unit is picked before rounding, so 1023.5 stays in bytes and prints as 1024 B. GB is the
  // largest unit, so bigger sizes keep growing in it. Negative numbers and values that are not
  // numbers count as zero.
  const std::pair<const char*, const char*> cases[] = {
      {"512", "512 B"},           {"1023.5", "1024 B"},       {"1024", "1.0 KB"},       {"1572864", "1.5 MB"},
      {"-5", "0 B"},              {"-0.0", "0 B"},            {"\"2048\"", "0 B"},      {"null", "0 B"},
      {"1099511627776", "1024.0 GB"}, {"5368709120", "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    const json::Value v = *json::parse(bytes);
    EXPECT_EQ(memory_size_text(&v), text) << bytes;
  }
  EXPECT_EQ(memory_size_text(nullptr), "0 B");
  // The largest sizes keep every digit and their unit.
  const json::Value huge = *json::parse("1e300");
  const std::string text = memory_size_text(&huge);
  EXPECT_EQ(text.substr(text.size() - 5), ".0 GB") << text;
  // 1e300 / 2^30 is about 9.3e290, which has 291 digits before the point, so the text must not be
  // cut to a small fixed length.
  EXPECT_EQ(text.size(), 291u + 2 + 3) << text;  // 291 digits, one decimal, the unit
}

}  // namespace
}  // namespace bw::core
