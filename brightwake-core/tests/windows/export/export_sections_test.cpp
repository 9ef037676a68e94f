// Section converters of the export document: race, start, segments and XY tables from payload
// values, and the values table filtered and sorted as the page shows it.
#include "brightwake/core/windows/export/export_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/windows/export/export_values_maneuvers.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Feeds literal JSON payloads to the section converters and compares the columns, cell texts,
// tokens, sort values and colours they return, without a session or a rendered page. The second
// argument holds the options, and the boat colours travel in that same object, so one constant
// serves several tests. Cell positions are fixed numbers, so a new column in a converter shifts
// the indexes used here. The values tests share one payload and vary only the filter and sort
// options. payload_json dereferences unchecked and needs valid JSON.
json::Value payload_json(std::string_view text) { return *json::parse(text); }

// Drops tokens, sort values and colours, so a row can be compared with a plain list of strings.
std::vector<std::string> texts(const ExportRow& row) {
  std::vector<std::string> out;
  for (const auto& cell : row.cells) out.push_back(cell.text);
  return out;
}

// a and d are well-formed colours. The five digits of b are not, so b is treated as having no
// colour. The converters pass a good value on unchanged: #ABC stays short here and is widened only
// when the page is rendered.
const json::Value kColors =
    payload_json(R"({"boatColorsByLogId":{"a":"#ABC","b":"#12345","c":"#12345g","d":"#0000FF"}})");

// Cells are placed by log id, not by position: Leg 2 lists b before a, yet a stays in column 1 and
// b in column 2. A boat without a cell in the row gets a minus.
TEST(ExportSections, race_sections_head_each_boat_with_its_name_and_colour) {
  const auto sections = export_race_sections(payload_json(R"({"logs":[{"logId":"a","name":"Alpha"}],"sections":[
      {"id":"legs","title":"Legs","logIds":["a","b"],"rows":[
        {"label":"Leg 1","cells":[{"logId":"a","displayValue":"1:02","value":62,"baseline":true,"sign":"negative"}]},
        {"label":"Leg 2","cells":[{"logId":"b","value":"x","sign":"positive"},{"logId":"a","sign":"neutral"}]}]}]})"),
                                             kColors);
  ASSERT_EQ(sections.size(), 1u);
  const ExportSection& s = sections[0];
  EXPECT_EQ(s.columns[1].label, "Alpha");
  EXPECT_EQ(s.columns[1].text_color, "#ABC");
  EXPECT_EQ(s.columns[2].label, "b");  // no entry in "logs": the log id heads it
  EXPECT_EQ(s.columns[2].text_color, std::nullopt);
  // The baseline flag outranks the sign, which is negative here. A neutral sign, or no cell at
  // all, gives the token metric.
  EXPECT_EQ(s.rows[0].cells[1].token, "baseline");
  EXPECT_EQ(s.rows[0].cells[1].sortValue, 62.0);
  EXPECT_EQ(s.rows[0].cells[2].text, "-");
  EXPECT_EQ(s.rows[0].cells[2].token, "metric");
  EXPECT_EQ(s.rows[1].cells[1].token, "metric");
  EXPECT_EQ(s.rows[1].cells[1].textColor, "#ABC");
  EXPECT_EQ(s.rows[1].cells[2].token, "positive");
  // The value of b is the text x, which is no number, so the cell keeps its token but has no sort
  // value.
  EXPECT_EQ(s.rows[1].cells[2].sortValue, std::nullopt);
  EXPECT_EQ(s.rows[0].cells[0].token, "label");
  // The document writes a cell without a number or a colour without those keys.
  EXPECT_EQ(json::write_contract_compact(s.rows[0].cells[2]), R"({"text":"-","token":"metric"})");
}

TEST(ExportSections, start_table_writes_fixed_decimals_and_the_speed_unit) {
  const json::Value payload = payload_json(R"({"rows":[
      {"logId":"d","rank":1,"teamName":"Blue","dtlAt30s":12.46,"dtlAt0":12.46,"biasUsedM":0.25,"sogAtGun":7,"valueAtGun":7.4},
      {"rank":"2","distanceBasisLabel":"COG"}]})");
  struct Case {
    const char* unit;
    const char* speed;
  };
  // The unit code only picks the label. mph is not among the known codes and falls back to kn.
  for (const Case& c : std::vector<Case>{{"ms", "m/s"}, {"kmh", "km/h"}, {"mph", "kn"}, {"kn", "kn"}}) {
    EXPECT_EQ(export_start_section(payload, kColors, c.unit).columns[13].units, c.speed) << c.unit;
  }
  const ExportSection s = export_start_section(payload, kColors, "kn");
  ASSERT_EQ(s.columns.size(), 19u);
  EXPECT_EQ(s.columns[18].label, "Value");
  // The same 12.46 m is written as 12.5 m at the gun and 12 m at +30 s, as the decimals belong to
  // the column. Without valueFormatting the last column shows one decimal and no unit.
  const auto first = texts(s.rows[0]);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[1], "Blue");
  EXPECT_EQ(first[6], "12.5 m");  // Gun: one decimal
  EXPECT_EQ(first[8], "12 m");    // +30 s: none
  EXPECT_EQ(first[12], "0.2 m");  // ties to even from the exact value
  EXPECT_EQ(first[13], "7.0 kn");
  EXPECT_EQ(first[18], "7.4");
  EXPECT_EQ(s.rows[0].cells[0].textColor, "#0000FF");
  EXPECT_EQ(texts(s.rows[1])[0], "-");  // a rank given as text is no number
  EXPECT_EQ(texts(s.rows[1])[4], "COG");
  EXPECT_EQ(s.rows[1].cells[4].textColor, std::nullopt);

  // An empty label falls back to Value, while digits 0 is honoured and turns 7.4 into 7.
  const ExportSection formatted = export_start_section(
      payload_json(R"({"valueFormatting":{"label":"","units":"","digits":0},"rows":[{"valueAtGun":7.4}]})"), kColors,
      "kn");
  EXPECT_EQ(formatted.columns[18].label, "Value");
  EXPECT_EQ(texts(formatted.rows[0])[18], "7");
  // Digits given as 2.0 do not count as a whole number, so the default of one decimal applies:
  // 7.44 becomes 7.4 kn, not 7.44 kn.
  const ExportSection fraction = export_start_section(
      payload_json(R"({"valueFormatting":{"label":"SOG","units":"kn","digits":2.0},"rows":[{"valueAtGun":7.44}]})"),
      kColors, "kn");
  EXPECT_EQ(texts(fraction.rows[0])[18], "7.4 kn");
}

// The row has two cells for one duration and both are written, so the cells follow the row and not
// the column list. An empty display text becomes a minus but keeps its number for sorting, and a
// cell without a segment still takes the boat's colour.
TEST(ExportSections, segments_and_xy_tables) {
  const ExportSection segments = export_segments_section(payload_json(R"({"metric":{"label":"SOG","units":"kn"},
      "durations":[{"durationMs":10000,"label":"10 s"}],
      "rows":[{"logId":"a","teamName":"A","cells":[{"segment":{"value":3.2,"displayValue":""}},{}]}]})"),
                                                         kColors);
  EXPECT_EQ(segments.title, "SOG");
  EXPECT_EQ(segments.columns[1].key, "10000");
  EXPECT_EQ(segments.columns[1].units, "kn");
  EXPECT_EQ(texts(segments.rows[0]), (std::vector<std::string>{"A", "-", "-"}));
  EXPECT_EQ(segments.rows[0].cells[1].sortValue, 3.2);
  EXPECT_EQ(segments.rows[0].cells[2].sortValue, std::nullopt);
  EXPECT_EQ(segments.rows[0].cells[2].textColor, "#ABC");

  const json::Value xy =
      payload_json(R"({"yAxis":{"label":"VMG"},"overallStats":{"correlation":0.8765,"sampleCount":40},
      "series":[{"logId":"a","teamName":"A","stats":{"correlation":null}},{"logId":"d","stats":{"correlation":-0.5,"sampleCount":3}}]})");
  const ExportSection all = export_xy_section(xy, kColors);
  // The payload has no xAxis, so the left side of the title is empty and the blank before the sign
  // remains.
  EXPECT_EQ(all.title, " \u00d7 VMG");
  // Boat a has a null correlation and gets no row, which leaves the overall row and d. With no
  // flags in the options both kinds of row are shown; setting both to false empties the table.
  ASSERT_EQ(all.rows.size(), 2u);
  EXPECT_EQ(texts(all.rows[0]), (std::vector<std::string>{"All boats", "0.88", "40"}));
  EXPECT_EQ(texts(all.rows[1]), (std::vector<std::string>{"Unnamed", "-0.50", "3"}));
  EXPECT_EQ(all.rows[1].cells[2].textColor, "#0000FF");
  EXPECT_TRUE(export_xy_section(xy, payload_json(R"({"showOverallCorrelation":false,"showBoatCorrelation":false})"))
                  .rows.empty());
}

// The rows differ where the converter has to choose: points given as text, a missing and a null
// stored count, a negative size, a size just under 1024, and a log id, c9, that has no label.
const json::Value kValuesPayload =
    payload_json(R"({"logOptions":[{"logId":"a","label":"Boat A"},{"logId":"b","label":"B"}],"rows":[
    {"key":"sog","displayName":"SOG","logIds":["a"],"logCount":1,"points":10,"storedCount":10,"memoryBytes":1536,
     "storage":"dense","derived":"no","pointMode":"normal","defined":true,"flags":["smoothed"]},
    {"key":"awa","displayName":"AWA","logIds":["b"],"logCount":1,"points":"many","memoryBytes":1023.6,
     "storage":"dense","derived":"yes","pointMode":"angle"},
    {"key":"heel","displayName":"Heel","logIds":["c9"],"logCount":2,"points":4,"storedCount":null,"memoryBytes":-5,
     "storage":"change_based","derived":"no","pointMode":"normal"}]})");

// Cell 1 of a values row is its key, enough to show both which rows passed the filter and their
// order.
std::vector<std::string> keys_for(std::string_view options) {
  std::vector<std::string> keys;
  for (const ExportRow& row : export_values_section(kValuesPayload, payload_json(options)).rows)
    keys.push_back(row.cells[1].text);
  return keys;
}

TEST(ExportSections, values_rows_are_filtered_and_sorted_as_shown) {
  struct Case {
    const char* options;
    std::vector<std::string> keys;
  };
  // Without a sort key the rows go by key, upwards. The word all switches a filter off, and log
  // ids are matched with case, so A finds nothing. Only desc in small letters reverses the order:
  // DESC sorts memory upwards, as -5, 1023.6, 1536. Points compare as numbers where both are
  // numbers, so 4 comes before 10.
  const std::vector<Case> cases = {
      {"{}", {"awa", "heel", "sog"}},
      {R"({"logId":"all","storage":"all","derived":"all"})", {"awa", "heel", "sog"}},
      {R"({"query":"boat a"})", {"sog"}},
      {R"({"query":"BOAT A"})", {"sog"}},
      {R"({"query":"c9"})", {}},                 // a log without a label is not searched
      {R"({"query":"defined boat"})", {"sog"}},  // across the status and the labels
      {R"({"query":"a sog"})", {}},              // labels do not run into the key
      {R"({"query":"default"})", {"awa", "heel"}},
      {R"({"logId":"A"})", {}},
      {R"({"logId":"b","derived":"yes"})", {"awa"}},
      {R"({"storage":"change_based"})", {"heel"}},
      {R"({"definedOnly":true})", {"sog"}},
      {R"({"sortKey":"stored"})", {"awa", "heel", "sog"}},  // no count sorts as -1
      {R"({"sortKey":"display","sortDirection":"desc"})", {"sog", "heel", "awa"}},
      {R"({"sortKey":"memory","sortDirection":"DESC"})", {"heel", "awa", "sog"}},
      {R"({"sortKey":"points"})", {"heel", "sog", "awa"}},  // "many" compares by text with its neighbours
  };
  for (const Case& c : cases) EXPECT_EQ(keys_for(c.options), c.keys) << c.options;

  // With empty options the order is awa, heel, sog, which fixes the indexes below. 1536 bytes are
  // 1.5 KB, whereas 1023.6 is still under 1024 and is rounded to 1024 B after the unit is chosen.
  // The negative size is shown as 0 B.
  const auto rows = export_values_section(kValuesPayload, payload_json("{}")).rows;
  EXPECT_EQ(texts(rows[2]), (std::vector<std::string>{"1", "sog", "SOG", "", "dense", "no", "10", "10", "1.5 KB",
                                                      "normal", "Defined, smoothed"}));
  EXPECT_EQ(rows[0].cells[8].text, "1024 B");
  EXPECT_EQ(rows[1].cells[7].text, "\u2013");
  EXPECT_EQ(rows[1].cells[7].sortValue, std::nullopt);
  EXPECT_EQ(rows[1].cells[8].text, "0 B");
  EXPECT_EQ(rows[2].cells[6].sortValue, 10.0);
  EXPECT_EQ(rows[2].cells[8].sortValue, std::nullopt);
  // The points of awa are the text many, yet the token is number, because it belongs to the column
  // and not to the value.
  EXPECT_EQ(rows[0].cells[6].token, "number");
}

}  // namespace
}  // namespace bw::core
