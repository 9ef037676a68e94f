// A long batch line watched as it comes: a list of the command's arguments past its bound keeps its
// first elements and a `0` for each one after, whatever pieces the line comes in; anything the
// command could read otherwise, or a reader refuse, is kept as it was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/front/surplus_elements.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace surplus_elements_test {

struct Inner {
  std::vector<double> xs;
  static const json::RecordSpec& json_record() {
    static const json::RecordSpec record("Inner", {json::field("xs", &Inner::xs).at_most<3>()});
    return record;
  }
  bool operator==(const Inner&) const = default;
};

struct Request {
  std::vector<std::string> names;
  std::optional<Inner> inner;
  std::vector<std::uint8_t> bytes;
  static const json::RecordSpec& json_record() {
    using R = Request;
    static const json::RecordSpec record("Request", {
                                                      json::field("names", &R::names).at_most<2>().defaulted(),
                                                      json::field("inner", &R::inner).defaulted(),
                                                      json::field("bytes", &R::bytes).defaulted(),
                                                  });
    return record;
  }
  bool operator==(const Request&) const = default;
};

// The same argument read with its names unbounded.
struct OpenRequest {
  std::vector<std::string> names;
  static const json::RecordSpec& json_record() {
    static const json::RecordSpec record("OpenRequest", {json::field("names", &OpenRequest::names).defaulted()});
    return record;
  }
  bool operator==(const OpenRequest&) const = default;
};

const std::vector<ArgumentShape> kShapes = {{"request", json::shape_of<Request>()}};
const std::vector<ArgumentShape> kOpenShapes = {{"request", json::shape_of<OpenRequest>()}};

// "c" reads a request whose lists are bounded, "e" one whose names are not; "d" reads nothing by shape.
SurplusElements watch_of_c() {
  return SurplusElements(
      [](std::string_view command) {
        if (command == "c") return std::span<const ArgumentShape>(kShapes);
        if (command == "e") return std::span<const ArgumentShape>(kOpenShapes);
        return std::span<const ArgumentShape>();
      },
      {"c", "e"});
}

// The line as the watch keeps it, come `piece` bytes at a time into a buffer as a line reader's.
std::string kept(SurplusElements& watch, const std::string& line, std::size_t piece) {
  std::string buffer(line.size(), '\0');
  std::size_t length = 0;
  watch.begin();
  for (std::size_t at = 0; at < line.size(); at += piece) {
    const std::size_t n = std::min(piece, line.size() - at);
    std::memcpy(buffer.data() + length, line.data() + at, n);
    length = watch.read(buffer.data(), length + n, at + n == line.size());
  }
  buffer.resize(length);
  return watch.whole_line() != nullptr ? *watch.whole_line() : buffer;
}

std::string line_of(const std::string& args) { return R"({"command":"c","args":)" + args + "}"; }

TEST(SurplusElements, keeps_a_list_to_its_bound_and_a_zero_for_each_element_after) {
  struct Case {
    std::string sent;
    std::string kept;  // empty: as sent
  };
  const std::vector<Case> cases = {
      {line_of(R"({"request":{"names":["a","b","c",  "d\"]" , "e"],"bytes":[1,2]}})"),
       line_of(R"({"request":{"names":["a","b",0,  0 , 0],"bytes":[1,2]}})")},
      // Nested records, optional ones and white space; lists of any element.
      {line_of(R"({ "request" : { "inner" : { "xs" : [ 1 , 2 , 3 , -4.5e1 , [ ] , { "a" : [ "]" ] } ] } } })"),
       line_of(R"({ "request" : { "inner" : { "xs" : [ 1 , 2 , 3 , 0 , 0 , 0 ] } } })")},
      // Two lists, an argument given twice: each is read where it stands.
      {line_of(R"({"request":{"names":["a","b","c"]},"request":{"names":["x","y","z","w"]}})"),
       line_of(R"({"request":{"names":["a","b",0]},"request":{"names":["x","y",0,0]}})")},
      // Within the bound, or not a list the record bounds: kept.
      {line_of(R"({"request":{"names":["a","b"],"bytes":[1,2,3,4,5],"other":[1,2,3,4]}})"), ""},
      {line_of(R"({"other":{"names":["a","b","c"]},"request":{"names":["a","b"]}})"), ""},
      // An escaped key may name the list: nothing under it is known.
      {line_of(R"({"request":{"n\u0061mes":["a","b","c"]}})"), ""},
      {line_of(R"({"re\u0071uest":{"names":["a","b","c"]}})"), ""},
      // The command must be known and read the argument.
      {R"({"command":"d","args":{"request":{"names":["a","b","c"]}}})", ""},
      {R"({"command":"e","args":{"request":{"names":["a","b","c"]}}})", ""},
      {R"({"command":"\u0063","args":{"request":{"names":["a","b","c"]}}})", ""},
      // A record given as an array, a list given as something else.
      {line_of(R"({"request":[["a","b","c"]]})"), ""},
      {line_of(R"({"request":{"names":{"a":["a","b","c"]}}})"), ""},
      // A dropped element a reader would refuse is kept, with all that follows it.
      {line_of(R"({"request":{"names":["a","b","c",{"x":1,},"e"]}})"),
       line_of(R"({"request":{"names":["a","b",0,{"x":1,},"e"]}})")},
      {line_of(R"({"request":{"names":["a","b","c",1e999,"e"]}})"), line_of(R"({"request":{"names":["a","b",0,1e999,"e"]}})")},
      {line_of(R"({"request":{"names":["a","b","c" "d","e"]}})"), line_of(R"({"request":{"names":["a","b",0 "d","e"]}})")},
      {line_of(R"({"request":{"names":["a","b","c",,"e"]}})"), line_of(R"({"request":{"names":["a","b",0,,"e"]}})")},
      // As deep as the line allows, and one level deeper.
      {line_of(R"({"request":{"names":["a","b",)" + std::string(124, '[') + std::string(124, ']') + "]}}"),
       line_of(R"({"request":{"names":["a","b",0]}})")},
      {line_of(R"({"request":{"names":["a","b",)" + std::string(125, '[') + std::string(125, ']') + "]}}"), ""},
      // A line cut short keeps the element it ends in.
      {R"({"command":"c","args":{"request":{"names":["a","b","c","d)", R"({"command":"c","args":{"request":{"names":["a","b",0,"d)"},
      {R"({"command":"c","args":{"request":{"names":["a","b","c",12)", R"({"command":"c","args":{"request":{"names":["a","b",0,0)"},
  };
  SurplusElements watch = watch_of_c();
  for (const Case& c : cases) {
    const std::string& expected = c.kept.empty() ? c.sent : c.kept;
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, c.sent.size()}) {
      EXPECT_EQ(kept(watch, c.sent, piece), expected) << c.sent << " in pieces of " << piece;
    }
  }
}

// Named after its arguments, the command is not known as they come: they are read as any command's,
// and the line is given back whole unless the command it names refuses what was dropped.
TEST(SurplusElements, a_line_naming_its_command_last_is_given_back_whole_unless_it_refuses_the_list) {
  const auto line_naming = [](std::string_view back) {
    return R"({"args":{"request":{"names":["a","b","c",{"d":[1]}],"inner":{"xs":[1,2,3,4]}},"other":[1]})" +
           std::string(back) + "}";
  };
  struct Case {
    std::string back;
    bool kept_shortened;
  };
  const std::vector<Case> cases = {
      {R"(,"command":"c")", true},
      {R"( , "headers" : {} , "command" : "c" )", true},
      // Read unbounded by "e"; read by nothing that a shape tells; not named, or named twice.
      {R"(,"command":"e")", false},
      {R"(,"command":"d")", false},
      {"", false},
      {R"(,"command":"c","command":"c")", false},
      {R"(,"command":"\u0063")", false},
  };
  SurplusElements watch = watch_of_c();
  for (const Case& c : cases) {
    const std::string sent = line_naming(c.back);
    const std::string shortened =
        R"({"args":{"request":{"names":["a","b",0,0],"inner":{"xs":[1,2,3,0]}},"other":[1]})" + c.back + "}";
    for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{9}, sent.size()}) {
      EXPECT_EQ(kept(watch, sent, piece), c.kept_shortened ? shortened : sent) << sent << " in pieces of " << piece;
      EXPECT_EQ(watch.dropped(), c.kept_shortened);
    }
  }
  // One past the bound.
  const std::string three = R"({"args":{"request":{"names":["a","b","c"]}},"command":"c"})";
  EXPECT_EQ(kept(watch, three, 2), R"({"args":{"request":{"names":["a","b",0]}},"command":"c"})");
}

TEST(SurplusElements, tells_where_the_kept_line_stood_as_sent_and_what_the_dropped_elements_held) {
  SurplusElements watch = watch_of_c();
  const std::string sent =
      line_of(R"({"request":{"names":["a","b","ccc",{"k":1,"k":2}],"inner":{"xs":[1,2,3,44444]},"bytes":[1]}})");
  const std::string line = kept(watch, sent, 5);
  EXPECT_EQ(line, line_of(R"({"request":{"names":["a","b",0,0],"inner":{"xs":[1,2,3,0]},"bytes":[1]}})"));
  EXPECT_TRUE(watch.dropped());
  EXPECT_TRUE(watch.dropped_repeat_a_key());
  for (const std::string_view mark : {"\"names\"", "\"inner\"", "\"bytes\"", "}}}"}) {
    EXPECT_EQ(watch.place_sent(line.find(mark)), sent.find(mark)) << mark;
  }
  watch.clear();
  EXPECT_FALSE(watch.dropped());
  EXPECT_FALSE(watch.dropped_repeat_a_key());
  EXPECT_EQ(watch.place_sent(40), 40u);
  kept(watch, line_of(R"({"request":{"names":["a","b","c",{"k":1,"l":2}]}})"), 3);
  EXPECT_FALSE(watch.dropped_repeat_a_key());
}

}  // namespace surplus_elements_test
}  // namespace bw::app
