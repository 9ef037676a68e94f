// GPX reader on markup the one-pass reading must treat exactly as the forgiving reading: comments, CDATA,
// entities, split tags, prefixes, a BOM and invalid UTF-8, each read both ways and compared whole.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/gpx.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;

// The ASSERT in here returns from this helper alone, so a calling test carries on after it. Value
// columns are compared by their stored bytes, which lets a missing value held as NaN match its
// twin; compared as floats, NaN never equals NaN.
void expect_same_record(const CanonicalImportRecord& a, const CanonicalImportRecord& b) {
  EXPECT_EQ(a.schemaColumns, b.schemaColumns);
  EXPECT_EQ(a.coreColumns.ts, b.coreColumns.ts);
  EXPECT_EQ(a.coreColumns.lat, b.coreColumns.lat);
  EXPECT_EQ(a.coreColumns.lon, b.coreColumns.lon);
  // The loop below indexes both vectors with one counter, so a length mismatch has to stop here or
  // b could be read past its end.
  ASSERT_EQ(a.valueColumns.size(), b.valueColumns.size());
  for (std::size_t i = 0; i < a.valueColumns.size(); ++i) {
    EXPECT_EQ(a.valueColumns[i].key, b.valueColumns[i].key);
    EXPECT_EQ(a.valueColumns[i].bytes, b.valueColumns[i].bytes) << a.valueColumns[i].key;
  }
  EXPECT_TRUE(a.meta == b.meta);
  EXPECT_TRUE(a.diagnostics == b.diagnostics);
  EXPECT_EQ(a.rowCount, b.rowCount);
}

// A stray end tag before the root's end breaks the nesting, which sends the file to the forgiving reading:
// that must change nothing.
void expect_stream_matches_forgiving(const std::string& text) {
  // rfind picks the last "</gpx>", so an earlier one inside a comment or CDATA section would not
  // be taken for the root's end. The text must hold this exact lower-case, unprefixed tag, or the
  // check below fails.
  const std::size_t root_end = text.rfind("</gpx>");
  ASSERT_NE(root_end, std::string::npos);
  std::string irregular = text;
  irregular.insert(root_end, "</stray>");
  // Both calls pass the same file name because the team name, boat number and original file name
  // in meta come from it, and meta is part of the comparison.
  auto streamed = parse_gpx(bytes_of(text), "Team-7.gpx", std::nullopt);
  auto forgiving = parse_gpx(bytes_of(irregular), "Team-7.gpx", std::nullopt);
  ASSERT_EQ(streamed.ok(), forgiving.ok()) << text.substr(0, 200);
  // Refusing the text is a valid outcome as long as both readings refuse it with the same message.
  // The return keeps the failed results from being dereferenced below.
  if (!streamed.ok()) {
    EXPECT_EQ(streamed.error(), forgiving.error());
    return;
  }
  expect_same_record(*streamed, *forgiving);
}

// The prefix goes before the XML declaration, so a BOM passed there forms the very first bytes.
// The body is pasted in unescaped, which lets callers supply broken markup; the closing root tag
// that expect_stream_matches_forgiving looks for is added here.
std::string document(std::string_view prefix, std::string_view body) {
  return std::string(prefix) + "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"a &amp; b\">" +
         std::string(body) + "</gpx>";
}

TEST(GpxStream, odd_markup_reads_as_the_forgiving_reading) {
  // Points that should be accepted are mixed with ones that should not: a commented-out point, one
  // without a time, and one whose latitude decodes to "1&". The longitude "&#x32;" is the
  // character 2. Repeated speed and depth elements, and a speed nested in another element, check
  // that both readings choose the same occurrence.
  const std::string points =
      "<metadata><name><![CDATA[ Race <1> ]]></name><desc>a&lt;b</desc><author><name>Me</name></author></metadata>"
      "<trk><name>Track</name><trkseg>"
      "<!-- <trkpt lat=\"5\" lon=\"5\"> -->"
      "<trkpt\n  lat='1.5'\n  lon=\"&#x32;\"><time> <![CDATA[2024-01-01T00:00:00Z]]> </time><ele>1<!-- x -->2</ele></trkpt>"
      "<gpx:trkpt lat=\"1.25\" lon=\"2.5\"><TIME>2024-01-01T00:00:01Z</TIME><speed>3</speed><speed>9</speed>"
      "<extensions><x:TPX><x:hr>120</x:hr><x:depth>4.5</x:depth><x:depth>7</x:depth><note/></x:TPX>"
      "<course>400</course></extensions></gpx:trkpt>"
      "<trkpt lat=\"1\" lon=\"2\"><time>2024-01-01T00:00:02Z</time><extensions/><ele/></trkpt>"
      "<trkpt lat=\"1\" lon=\"2\"/>"
      "<trkpt lat=\"1&amp;\" lon=\"2\"><time>2024-01-01T00:00:03Z</time></trkpt>"
      "</trkseg><trkseg/><trkseg><trkpt lat=\"-1\" lon=\"-2\"><time>2024-01-01T00:00:00Z</time>"
      "<speed>2</speed><other><speed>5</speed></other></trkpt></trkseg></trk><trk/>"
      "<rte><name>Route</name></rte>";
  // In the third case the literal is split after \xfe because B, a and d are hex digits and would
  // otherwise be taken into the escape. In the last case the sole point has no time, so both
  // readings refuse the file and their error messages are compared.
  const std::string cases[] = {
      document("", points),
      document("\xEF\xBB\xBF", points),
      document("", points + "<trk><name>\xff\xfe" "Bad</name><trkseg><trkpt lat=\"3\" lon=\"4\">"
                            "<time>2024-01-01T00:00:05Z</time></trkpt></trkseg></trk>"),
      document("", "<metadata><desc>d</desc></metadata><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"),
  };
  for (const std::string& text : cases) expect_stream_matches_forgiving(text);
}

TEST(GpxStream, real_recordings_read_as_the_forgiving_reading) {
  const auto dir = test::testdata_dir() / "gpx";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data folder absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The extension is compared case-sensitively, so a file ending in ".GPX" is passed over.
    if (entry.path().extension() != ".gpx") continue;
    const auto bytes = test::read_file(entry.path());
    expect_stream_matches_forgiving(std::string(bytes.begin(), bytes.end()));
  }
}

// The comparisons above would still pass if both readings were wrong in the same way, so this test
// pins actual values.
TEST(GpxStream, reads_values_inside_cdata_and_comments) {
  auto result = parse_gpx(bytes_of(document("\xEF\xBB\xBF",
                                            "<metadata><name><![CDATA[ Race <1> ]]></name></metadata><trk><trkseg>"
                                            "<!-- <trkpt lat=\"5\" lon=\"5\"> -->"
                                            "<trkpt\n lat='1.5'\n lon=\"2\"><time><![CDATA[2024-01-01T00:00:00Z]]></time>"
                                            "<ele>1<!-- x -->2</ele></trkpt></trkseg></trk>")),
                          "Team-7.gpx", std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->rowCount, 1u);
  // The CDATA text is " Race <1> ": its angle brackets stay literal and the outer spaces are
  // trimmed.
  EXPECT_EQ(result->meta.find("headerTitle")->as_string(), "Race <1>");
  // The point inside the comment is not counted, not even as a source point.
  EXPECT_TRUE(*result->diagnostics.find("trackPoints") == json::Value(1u));
  // The comment splits the element's text into "1" and "2"; the pieces are joined before the
  // number is read, giving 12 and not 1.
  EXPECT_EQ(test::value_column(*result, "altitude"), std::vector<float>{12.0f});
  EXPECT_EQ(test::f64_column(result->coreColumns.lat), std::vector<double>{1.5});
}

// Points whose children are all bare tags are read in one sweep; any other tag hands the point back to the
// tag-by-tag reading. Each arrangement here, and each interruption at each place, reads as the forgiving
// reading does.
TEST(GpxStream, points_of_bare_tags_read_as_the_forgiving_reading) {
  // The second also becomes the latitude's fraction, so 7 gives latitude 1.7 and time 00:00:07.
  // The zero padding keeps the time in its two-digit form, and the value has to stay below 60.
  auto point = [](int second, std::string_view children) {
    return "<trkpt lat=\"1." + std::to_string(second) + "\" lon=\"2\"><time>2024-01-01T00:00:" +
           (second < 10 ? "0" : "") + std::to_string(second) + "Z</time>" + std::string(children) + "</trkpt>";
  };
  // The arrangements cover tags closed in another letter case, prefixes, nested containers,
  // repeated values, entities, a stray "<" in text, empty elements, blanks inside tags,
  // attributes, deep nesting and empty local names. The last closes ele under a different name, so
  // there the nesting is already broken before the stray tag is added.
  const std::string_view children[] = {
      "<ele>3</ele><speed>4</speed><course>5</course>",
      "\n  <ELE>3</ele> text <Speed>4</SPEED>\n",
      "<extensions><speed>4</speed><course>365</course><hr>120</hr><cad>80</cad><atemp>20</atemp>"
      "<wtemp>18</wtemp><depth>7</depth><depth>8</depth></extensions>",
      "<extensions><g:TPX><g:hr>120</g:hr><g:depth>4.5</g:depth></g:TPX><g:depth>9</g:depth></extensions>",
      "<extensions><a><b>1</b><c>2</c></a><a>3</a></extensions><extensions><cad>2</cad></extensions>",
      "<time>2024-01-01T00:01:00Z</time><ele>1</ele><ele>2</ele><hdop>1</hdop><sat><n>4</n></sat>",
      "<speed>a&amp;b</speed><ele>&#x31;2</ele><course>x<y</course>",
      "<ele/><speed>4</speed>",
      "<speed >4</speed><ele>3</ele >",
      "<extensions><hr>1<!-- c --></hr><cad><![CDATA[7]]></cad></extensions>",
      "<extensions><hr a=\"1\">5</hr></extensions><ele>2</ele>",
      "<extensions><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><hr>5</hr></a></a></a></a></a></a></a>"
      "</a></a></a></a></a></a></a></a></a></a></a></extensions>",
      "<extensions><:>1</:><x:>2</x:></extensions>",
      "<ele>3</ELE2>",
  };
  for (std::string_view c : children) {
    // The varied point sits between two plain ones, so a reading that resumes at the wrong place
    // after it would lose or alter the third point.
    const std::string body = point(0, "") + point(1, c) + point(2, "<ele>1</ele>");
    expect_stream_matches_forgiving(document("", "<trk><trkseg>" + body + "</trkseg></trk>"));
  }
  // Many points the sweep hands back, then bare ones.
  std::string body = "<trk><trkseg>";
  // The modulo keeps the seconds valid: 60 to 69 become 0 to 9 again. The repeated times, here and
  // in the next loop, also make both readings agree on the order of ties.
  for (int i = 0; i < 70; ++i) body += point(i % 60, "<ele/>");
  for (int i = 0; i < 5; ++i) body += point(i, "<ele>4</ele>");
  expect_stream_matches_forgiving(document("", body + "</trkseg></trk>"));
  // A text that ends inside a point.
  expect_stream_matches_forgiving(document("", "<trk><trkseg>" + point(0, "") + "<trkpt lat=\"1\" lon=\"2\"><time>"));
}

// Point tags in the usual `lat="…" lon="…"` form and in the other forms the attribute reading takes give
// the same position.
TEST(GpxStream, point_coordinates_read_alike_in_every_attribute_form) {
  // The argument is the whole start tag without its angle brackets. The end tag is always
  // "</trkpt>", so the "g:trkpt" form below is closed without its prefix.
  auto read = [](std::string_view trkpt) {
    return parse_gpx(bytes_of(document("", "<trk><trkseg><" + std::string(trkpt) +
                                               "><time>2024-01-01T00:00:00Z</time></trkpt></trkseg></trk>")),
                     "Team-7.gpx", std::nullopt);
  };
  const auto plain = read("trkpt lat=\"-1.5\" lon=\"2.25\"");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(test::f64_column(plain->coreColumns.lat), std::vector<double>{-1.5});
  EXPECT_EQ(test::f64_column(plain->coreColumns.lon), std::vector<double>{2.25});
  // The whole record is compared, so the extra attribute, the prefix and the altered spacing must
  // leave no trace in meta or diagnostics either.
  for (std::string_view form : {"trkpt lon=\"2.25\" lat=\"-1.5\"", "trkpt lat='-1.5' lon='2.25'",
                                "trkpt lat=\"-1.5\"  lon=\"2.25\"", "trkpt lat=\"-1.5\" lon=\"2.25\" x=\"1\"",
                                "trkpt lat = \"-1.5\" lon=\"2.25\"", "trkpt LAT=\"-1.5\" lon=\"2.25\"",
                                "trkpt lat=\"-1.5\"lon=\"2.25\"", "trkpt\tlat=\"-1.5\" lon=\"2.25\"",
                                "g:trkpt lat=\"-1.5\" lon=\"2.25\"", "trkpt lat=\" -1.5\" lon=\"2.25 \""}) {
    const auto other = read(form);
    ASSERT_TRUE(other.ok()) << form;
    expect_same_record(*plain, *other);
  }
  // Missing or unreadable coordinates make the point invalid in either form.
  for (std::string_view form : {"trkpt lat=\"\" lon=\"2\"", "trkpt lat=\"1\" lon=\"\"", "trkpt lat=\"1\" lon=\"x\"",
                                "trkpt lat=\"1\" lat=\"2\"", "trkpt lat=\"1\" lon=\"2"}) {
    // The document holds a single point, so rejecting it leaves no valid points and the import as
    // a whole fails. In the last form no double quote follows the open one, so the longitude never
    // ends.
    const auto other = read(form);
    EXPECT_FALSE(other.ok()) << form;
  }
}

}  // namespace
}  // namespace bw::core
