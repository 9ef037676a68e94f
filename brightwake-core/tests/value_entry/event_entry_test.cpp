// Entry events of a value editor: composed fields, presented values, candidates and placeholders.
#include "brightwake/core/value_entry/event_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Whole answers are compared as compact JSON, so the expected texts must list their members in the
// writer's order, which is alphabetical in all of them. The check is an EXPECT because the ASSERT
// macros work only in functions returning void.
std::string answer(const char* request) {
  auto r = json::parse(request);
  EXPECT_TRUE(r.ok()) << request;
  return json::to_compact(parse_event_entry(*r));
}

// A refusal consists of these two members and nothing else, with no segments or previews. The
// message is inserted without escaping, so it must not contain quotes or backslashes.
std::string refusal(const char* message) { return std::string(R"({"message":")") + message + R"(","valid":false})"; }

// An answer holds the entry in several forms. For the duration with 60 seconds per unit, "2:00" is
// 120 seconds: the value is 120 / 60 = 2, the text is "2" in the descriptor's unit, the preview is
// the time "02:00", and the segment keeps what was typed. The clock reads "7:05" as minutes and
// seconds, 7 × 60 + 5 = 425, and its segment stays unsigned although the descriptor says signed.
// Coordinates give previews in all three formats, while the segments follow the requested one.
TEST(EventEntry, describes_a_valid_entry_by_kind) {
  struct Case {
    const char* request;
    std::string response;
  } cases[] = {
      {R"({"descriptor":{"kind":"decimal"},"text":"12,5"})",
       R"({"segments":[{"decimal":true,"label":"Value","signed":false,"text":"12.5"}],"text":"12.5","valid":true,"value":12.5})"},
      {R"({"descriptor":{"kind":"integer","label":"Count","signed":true},"text":"-3"})",
       R"({"segments":[{"decimal":false,"label":"Count","signed":true,"text":"-3"}],"text":"-3","valid":true,"value":-3.0})"},
      {R"({"descriptor":{"kind":"duration","secondsPerUnit":60},"text":"2:00"})",
       R"({"hint":"Seconds, mm:ss or hh:mm:ss. Example: 120 = 02:00.","preview":"02:00","segments":[{"decimal":true,"label":"Time","signed":false,"text":"2:00","time":true}],"text":"2","valid":true,"value":2.0})"},
      {R"({"descriptor":{"kind":"clock","signed":true,"fractionalSeconds":false},"text":" 7:05 "})",
       R"({"hint":"Seconds, mm:ss or hh:mm:ss. Example: 120 = 02:00.","preview":"07:05","segments":[{"decimal":false,"label":"Time","signed":false,"text":"7:05","time":true}],"text":"00:07:05","valid":true,"value":425.0})"},
      {R"({"descriptor":{"kind":"number-list"},"text":"3 1.5"})",
       R"({"segments":[{"decimal":true,"label":"Value","signed":false,"text":"3 1.5"}],"text":"3 1.5","valid":true,"value":[3.0,1.5]})"},
      {R"({"descriptor":{"kind":"coordinates"},"format":"dm","text":"52.5; 4"})",
       R"({"previews":["52.50000000° N; 4.00000000° E","52° 30.000000′ N; 4° 0.000000′ E","52° 30′ 0.0000″ N; 4° 0′ 0.0000″ E"],)"
       R"("segments":[{"decimal":false,"label":"Latitude degrees","signed":false,"text":"52"},{"decimal":true,"label":"Latitude minutes","signed":false,"text":"30"},{"choices":["N","S"],"label":"Latitude hemisphere","text":"N"},)"
       R"({"decimal":false,"label":"Longitude degrees","signed":false,"text":"4"},{"decimal":true,"label":"Longitude minutes","signed":false,"text":"0"},{"choices":["E","W"],"label":"Longitude hemisphere","text":"E"}],)"
       R"("text":"52.5; 4.0","valid":true,"value":{"latitude":52.5,"longitude":4.0}})"},
  };
  // The request is printed on a mismatch, since the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.response) << c.request;
}

// Rows with "fields" join segments into one entry, and rows with the action "present" start from a
// stored value. A duration takes one field or three: "90" alone is 90 seconds, but two fields are
// incomplete. The minus in "-0" covers the whole offset, giving -(0 + 60 + 30) = -90, so the sign
// must survive a zero hour. A field that is not a string counts as empty, as [7] shows. Presenting
// multiplies by the unit, 1.5 × 60 = 90, the reverse of parsing. With "validate" the text "7" wins
// over the stored 5.
TEST(EventEntry, composes_segment_fields_and_presents_stored_values) {
  struct Case {
    const char* request;
    const char* path;  // member of the response compared
    std::string expected;
  } cases[] = {
      {R"({"descriptor":{"kind":"duration"},"fields":["1","02","03"]})", "value", "3723.0"},
      {R"({"descriptor":{"kind":"duration"},"fields":["1","02"]})", "message", R"("Complete every value segment.")"},
      {R"({"descriptor":{"kind":"duration"},"fields":["90"]})", "value", "90.0"},
      {R"({"descriptor":{"kind":"offset","signed":true},"fields":["-0","01","30"]})", "value", "-90.0"},
      {R"({"descriptor":{"kind":"decimal"},"fields":["1",2]})", "message", R"("Complete every value segment.")"},
      {R"({"descriptor":{"kind":"decimal"},"fields":[7]})", "message", R"("Enter a value.")"},
      {R"({"descriptor":{"kind":"coordinates"},"format":"dm","fields":["12","30","S","3","15","W"]})", "value",
       R"({"latitude":-12.5,"longitude":-3.25})"},
      {R"({"descriptor":{"kind":"coordinates"},"format":"dm","fields":["12","30","S","3","15"]})", "message",
       R"("Complete both coordinates.")"},
      {R"({"descriptor":{"kind":"latitude"},"format":"dms","fields":["12","30","","N"]})", "message",
       R"("Complete every coordinate segment.")"},
      {R"({"descriptor":{"kind":"clock"},"action":"present","value":45296})", "text", R"("12:34:56")"},
      {R"({"descriptor":{"kind":"clock"},"action":"present","value":45296})", "value", "45296.0"},
      {R"({"descriptor":{"kind":"clock"},"action":"present","value":3723.5})", "segments",
       R"([{"decimal":true,"label":"Time","signed":false,"text":"01:02:3.5","time":true}])"},
      {R"({"descriptor":{"kind":"duration","secondsPerUnit":60},"action":"present","value":1.5})", "segments",
       R"([{"decimal":true,"label":"Time","signed":false,"text":"90","time":true}])"},
      {R"({"descriptor":{"kind":"decimal"},"action":"present","value":"abc"})", "message", R"("Invalid prepared value.")"},
      {R"({"descriptor":{"kind":"decimal"},"action":"present","value":null})", "message", R"("Enter a value.")"},
      {R"({"descriptor":{"kind":"number-list"},"action":"present","value":[2,0.5]})", "value", "[2.0,0.5]"},
      {R"({"descriptor":{"kind":"coordinates"},"action":"present","value":{"latitude":1,"longitude":-2}})", "text",
       R"("1.0; -2.0")"},
      {R"({"descriptor":{"kind":"decimal"},"action":"validate","value":5,"text":"7"})", "value", "7.0"},
  };
  for (const auto& c : cases) {
    // The request is parsed here rather than through answer() because a single member of the
    // response is compared, and the rest of it is left unchecked.
    auto r = json::parse(c.request);
    ASSERT_TRUE(r.ok()) << c.request;
    const json::Value response = parse_event_entry(*r);
    const json::Value* member = response.find(c.path);
    // A refusal has no "value" member and a valid answer has no "message", so a wrong outcome
    // shows up as a null pointer. Asserting here prevents the dereference below and prints the
    // whole response instead.
    ASSERT_NE(member, nullptr) << c.request << " -> " << json::to_compact(response);
    EXPECT_EQ(json::to_compact(*member), c.expected) << c.request;
  }
}

// The number of candidate instants decides the outcome for a local time: none means it does not
// exist, two mean it is ambiguous, and one is returned as timestampMs beside the value, 2 × 60 +
// 30 = 150. The text is judged first, so "25:00:00" with an empty list reports the clock range and
// not a missing local time. An unknown format is refused even for a decimal, which has no use for
// it, and a request that is not an object is treated as having no kind.
TEST(EventEntry, candidate_instants_and_formats) {
  struct Case {
    const char* request;
    std::string response;
  } cases[] = {
      {R"({"descriptor":{"kind":"clock"},"text":"02:30","candidateTimestamps":[]})",
       refusal("This local time does not exist on the selected date. Choose another time.")},
      {R"({"descriptor":{"kind":"clock"},"text":"02:30","candidateTimestamps":[1,2]})",
       refusal("This local time occurs twice. Choose an unambiguous time or edit in UTC.")},
      {R"({"descriptor":{"kind":"clock"},"text":"02:30","candidateTimestamps":[1700000000000]})",
       R"({"timestampMs":1700000000000,"valid":true,"value":150.0})"},
      {R"({"descriptor":{"kind":"clock"},"text":"02:30","candidateTimestamps":["x"]})", refusal("Invalid timestamp.")},
      {R"({"descriptor":{"kind":"clock"},"text":"02:30","candidateTimestamps":{}})", refusal("Invalid time candidates.")},
      {R"({"descriptor":{"kind":"clock"},"text":"25:00:00","candidateTimestamps":[]})",
       refusal("Use a clock time within the selected day.")},
      {R"({"descriptor":{"kind":"decimal"},"text":"1","format":"DD"})", refusal("Unknown coordinate format.")},
      {R"({"descriptor":{"kind":"latitude"},"text":"1","format":"DD"})", refusal("Unknown coordinate format.")},
      {R"({"descriptor":{},"text":"1"})", refusal("Missing value-entry kind.")},
      {R"([1])", refusal("Missing value-entry kind.")},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.response) << c.request;
}

// A blank optional entry is valid with a null value, yet the editor still needs fields to draw.
// The segments therefore come with empty texts, the hemisphere is preset to N, and the previews
// show zero.
TEST(EventEntry, empty_optional_entries_answer_with_the_placeholder_fields) {
  EXPECT_EQ(answer(R"({"descriptor":{"kind":"latitude","optional":true},"format":"dm","text":" "})"),
            R"({"previews":["0.00000000° N","0° 0.000000′ N","0° 0′ 0.0000″ N"],)"
            R"("segments":[{"decimal":false,"label":"Latitude degrees","signed":false,"text":""},)"
            R"({"decimal":true,"label":"Latitude minutes","signed":false,"text":""},)"
            R"({"choices":["N","S"],"label":"Latitude hemisphere","text":"N"}],"text":"","valid":true,"value":null})");
  // Presenting null takes the same path as blank text. The minimum of 100 does not apply to a null
  // value, and the preview shows zero rather than that minimum.
  EXPECT_EQ(answer(R"({"descriptor":{"kind":"clock","optional":true,"min":100},"action":"present","value":null})"),
            R"({"hint":"Seconds, mm:ss or hh:mm:ss. Example: 120 = 02:00.","preview":"00",)"
            R"("segments":[{"decimal":true,"label":"Time","signed":false,"text":"","time":true}],"text":"","valid":true,"value":null})");
  // The same holds for a plain number: blank text passes although the minimum is 5.
  EXPECT_EQ(answer(R"({"descriptor":{"kind":"decimal","optional":true,"min":5},"text":""})"),
            R"({"segments":[{"decimal":true,"label":"Value","signed":false,"text":""}],"text":"","valid":true,"value":null})");
}

}  // namespace
TEST(EventEntry, number_list_texts_keep_integers_plain_and_floats_by_their_form) {
  // The list mixes integer and floating forms on purpose: the parser must keep 3 apart from 2.0
  // for the JSON texts below to differ.
  auto list = json::parse("[3, 2.0, -0.0, 1e21, 1e-7]");
  ASSERT_TRUE(list.ok());
  const json::Array& items = list->as_array();
  // JSON texts keep the kind of number visible: 2.0 retains its fraction, negative zero its sign,
  // and very large or small values use an exponent.
  EXPECT_EQ(number_list_json_texts(items),
            (std::vector<std::string>{"3", "2.0", "-0.0", "1e+21", "1e-7"}));
  // Decimal texts drop the ".0" and write exponents out in digits. That suits typed entry, where
  // parse_number_text refuses "1e5".
  EXPECT_EQ(number_list_decimal_texts(items),
            (std::vector<std::string>{"3", "2", "-0", "1000000000000000000000", "0.0000001"}));
}

}  // namespace bw::core
