// The markup scanner: tags, quoted ends, attributes, entities, element text and element searches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/xml_scan.h"

namespace bw::core {
namespace {

// Checks the scanner from single tags up to whole documents. next_xml_tag finds one tag and the
// offset after it; the attribute and text functions work on the pieces it delivers, and the
// element searches pair opening tags with end tags. XmlDocument holds the tag list of a text with
// the matches between tags, and must agree with find_xml_element_end, which starts from a single
// tag. Names are compared without prefix and without regard to case.
TEST(XmlScan, tokenises_tags_with_quotes_comments_and_namespaces) {
  struct Case {
    std::string text;
    std::string name;
    std::string tag_text;
    bool closing;
    bool self_closing;
    std::size_t next;
  };
  // next is the offset just after the closing bracket. In the first row the bracket inside the
  // quotes is passed over and the tag ends at 14. A comment is read like a tag here and ends at
  // its first bracket, at 8.
  const Case cases[] = {
      {"<p name=\"a>b\">x", "p", "p name=\"a>b\"", false, false, 14},
      {"<br/>", "br", "br", false, true, 5},
      {"</br>", "br", "br", true, false, 5},
      {"<gpx:trk>", "trk", "gpx:trk", false, false, 9},
      {"<!-- a > b -->", "", "!-- a", false, false, 8},
      {"<>", "", "", false, false, 2},
      {"<kml:Placemark id=1>", "placemark", "kml:Placemark id=1", false, false, 20},
      // Blanks, slashes and colons at the edges of the name, read alike by the one-pass and general readings.
      {"<a >", "a", "a", false, false, 4},
      {"< a>", "a", "a", false, false, 4},
      {"</ns:trkpt >", "trkpt", "ns:trkpt", true, false, 12},
      {"<a b='1' />", "a", "a b='1'", false, true, 11},
      {"<a b=\"x>y\" >", "a", "a b=\"x>y\"", false, false, 12},
      {"<a:b:c>", "c", "a:b:c", false, false, 7},
      {"<a/b>", "a/b", "a/b", false, false, 5},
      {"<A:/b>", "/b", "A:/b", false, false, 6},
  };
  for (const auto& c : cases) {
    auto tag = next_xml_tag(c.text, 0);
    ASSERT_TRUE(tag) << c.text;
    EXPECT_TRUE(xml_name_is(tag->name, c.name)) << c.text;
    EXPECT_EQ(tag->text, c.tag_text) << c.text;
    EXPECT_EQ(tag->closing, c.closing) << c.text;
    EXPECT_EQ(tag->self_closing, c.self_closing) << c.text;
    EXPECT_EQ(tag->next, c.next) << c.text;
  }
  // A lone apostrophe opens a quoted run: the tag ends only after the next apostrophe.
  auto tag = next_xml_tag("<!-- it's > here ' > tail", 0);
  ASSERT_TRUE(tag);
  // The bracket at offset 10 lies between the apostrophes; the one at 19 ends the tag.
  EXPECT_EQ(tag->next, 20u);
  EXPECT_FALSE(next_xml_tag("<a", 0));
}

TEST(XmlScan, reads_quoted_attributes_by_local_name) {
  const std::string tag = "trkpt lat=\"1.5\" gpx:LON='2.5' note=\"a &amp; b &#65;\" bare=3";
  EXPECT_EQ(xml_attribute_value(tag, "lat"), "1.5");
  EXPECT_EQ(xml_attribute_value(tag, "lon"), "2.5");
  // Named entities are decoded, numeric references stay as they are. The unquoted attribute below
  // gives no value.
  EXPECT_EQ(xml_attribute_value(tag, "note"), "a & b &#65;");
  EXPECT_EQ(xml_attribute_value(tag, "bare"), std::nullopt);
  EXPECT_EQ(xml_attribute_value("trkpt", "lat"), std::nullopt);
  // Decoding runs once: the first entity gives an ampersand, and the text it then forms with "lt;"
  // is not decoded again.
  EXPECT_EQ(decode_xml_entities("&amp;lt; &quot;&apos;&gt;"), "&lt; \"'>");
  // Several names in one pass: the first attribute of each name, as xml_attribute_raw gives it.
  const std::string_view names[] = {"lat", "lon", "ele"};
  std::optional<std::string_view> found[3];
  xml_attributes_raw("trkpt gpx:LON='2.5' lat=\"1.5\" lat=\"9\"", names, found);
  EXPECT_EQ(found[0], "1.5");
  EXPECT_EQ(found[1], "2.5");
  EXPECT_EQ(found[2], std::nullopt);
  // Uses the filled slots again: a name that is not found must clear its slot, or the 1.5 from the
  // call before would remain.
  xml_attributes_raw("trkpt", names, found);
  EXPECT_EQ(found[0], std::nullopt);
}

TEST(XmlScan, collects_element_text_with_cdata_and_nested_text) {
  EXPECT_EQ(xml_element_text("x<![CDATA[a&amp;<b>]]>y"), "xa&amp;<b>y");
  EXPECT_EQ(xml_element_text("a<b>c</b>d"), "acd");
  EXPECT_EQ(xml_element_text("a<!-- c -->b"), "ab");
  // An opening bracket that never becomes a tag stays in the text.
  EXPECT_EQ(xml_element_text("1 &lt; 2 <x"), "1 < 2 <x");
}

TEST(XmlScan, lists_direct_children_and_named_elements) {
  auto children = xml_child_elements("<a><b/></a><b>1</b><b>2</b>", "b");
  // Two, not three: the b inside a is not a direct child.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].inner, "1");
  EXPECT_EQ(children[1].inner, "2");
  // An opening tag without its end tag is not listed and its content is searched at the outer level.
  auto unclosed = xml_child_elements("<a><b>1</b>", "b");
  ASSERT_EQ(unclosed.size(), 1u);
  auto named = collect_xml_elements("<trk><TRKPT lat=\"1\"/><gpx:trkpt lat=\"2\">x</gpx:trkpt></trk>", "trkpt");
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].tag_text, "TRKPT lat=\"1\"");
  EXPECT_EQ(named[1].inner, "x");
  auto nested = collect_xml_elements("<a><a>1</a></a>", "a");
  // The outer element takes its whole content, so the inner one of the same name is not listed
  // separately.
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].inner, "<a>1</a>");
  // Two opening tags share one end tag, so a single element results.
  EXPECT_EQ(collect_xml_elements("<when>12:00 <when>13:00</when>", "when").size(), 1u);
  // The deeper name comes first in the text but is passed over, since only direct children count.
  // The text found is trimmed and its entity decoded.
  EXPECT_EQ(xml_child_text("<x><name> Deep </name></x><name> Top &amp; </name>", "name"), "Top &");
}

TEST(XmlScan, matching_end_tags_agree_with_the_depth_walk) {
  const std::string text = "<a><b><a/><a>x</a></b></a><a>";
  auto open = next_xml_tag(text, 0);
  auto end = find_xml_element_end(text, *open);
  ASSERT_TRUE(end);
  EXPECT_EQ(text.substr(end->first, end->second - end->first), "</a>");
  // The self-closing tag does not add to the depth, and the end tag at 14 belongs to the inner
  // element, so the outer one ends at 22.
  EXPECT_EQ(end->first, 22u);
  XmlDocument doc(text);
  EXPECT_EQ(doc.tags()[doc.match(0)].start, 22u);
  EXPECT_EQ(doc.match(doc.tags().size() - 1), XmlDocument::npos);
}

// Both kinds of slash separate folders, and only the last extension is cut. If nothing is left of
// the name, as with ".gpx", the default is used.
TEST(XmlScan, takes_the_file_stem_without_folders) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Boat"},      {"logs/", "Boat"},           {"C:\\logs\\ITA-12.gpx", "ITA-12"},
      {".gpx", "Boat"},  {"race.day2.gpx", "race.day2"}, {"  Team .gpx", "Team"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem_or_default(name, "Boat"), stem) << name;
  EXPECT_EQ(file_base_name("/home/me/sails/race.gpx"), "race.gpx");
}

TEST(XmlScan, deep_unclosed_nesting_is_scanned_without_recursion) {
  std::string text;
  // One call per level would exhaust the stack at 200000 levels. No tag is ever closed, so the
  // search also has to come back empty.
  for (int i = 0; i < 200000; ++i) text += "<trkpt>";
  XmlDocument doc(text);
  EXPECT_TRUE(doc.elements_named(doc.all(), "trkpt").empty());
}

}  // namespace
}  // namespace bw::core
