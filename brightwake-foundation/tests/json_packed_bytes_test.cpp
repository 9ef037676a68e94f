// Command arguments keep their byte arrays packed: every text reads, refuses and writes exactly as
// it does through ordinary Values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "in_order_executor.h"

namespace bw::json {
namespace {

// Long runs are split as on a pool of four; the parts run in order.
Result<Value> parse_in_parts(std::string_view text) {
  test::InOrderExecutor parts(4);
  return parse_arguments(text, parts);
}

const char* const kArgumentTexts[] = {
    "[]",
    "[0,1,255]",
    " [ 1 ,\n2 ,\t3 ] ",
    "[1,256]",
    "[1,-1]",
    "[1,01]",
    "[00]",
    "[1,1.5]",
    "[1,1e2]",
    "[1,2E0]",
    "[7,1000]",
    "[1,2,]",
    "[1,2",
    "[1,2 ",
    "[1 2]",
    "[1,\"a\"]",
    "[1,{\"a\":2}]",
    "[1,null,true]",
    "[[1,2],[3],[]]",
    "{\"b\":[7,8],\"a\":[1000],\"c\":{\"d\":[0]}}",
    "[1,2,3]x",
    "[1,2,3,",
    "[1,2,3,]",
    "[-",
    "[9",
};

// The short texts, and every odd element inside and at the end of long runs of plain ones.
std::vector<std::string> argument_texts() {
  std::vector<std::string> texts(std::begin(kArgumentTexts), std::end(kArgumentTexts));
  const char* const odd[] = {"256", "999", "01", "00", "1.5", "0.0", "1e2", "2E1", "-1", "1000", "\"a\"", "{}",
                             "[]", "null", "12x", "7 8", ""};
  for (const char* element : odd) {
    // At every offset within the 64-byte stretches that plain runs are read in.
    for (const char* separator : {",", ", ", ",\n    ", " , "}) {
      std::string before;
      for (int i = 0; i < 48; ++i) {
        std::string after;
        for (int j = 0; j < 40; ++j) after += separator + std::to_string((i + j) * 89 % 256);
        texts.push_back("[" + before + element + after + "]");
        before += std::to_string(i * 37 % 256) + separator;
      }
    }
    for (const char* separator : {",", ", ", " ,\n"}) {
      std::string run;
      for (int i = 0; i < 40; ++i) run += std::to_string(i * 37 % 256) + separator;
      texts.push_back("[" + run + element + separator + run + "9]");
      texts.push_back("[" + run + element + "]");
      texts.push_back("[" + run + element);
    }
    // Past the reader's block of 4096 elements, where it makes room for the whole run.
    std::string long_run;
    for (int i = 0; i < 9000; ++i) long_run += std::to_string(i % 256) + ",";
    texts.push_back("[" + long_run + element + "]");
  }
  // Every literal of up to three digits inside a run: which of them are above 255.
  std::string run;
  for (int i = 0; i < 30; ++i) run += std::to_string(i * 41 % 256) + ", ";
  for (int v = 0; v < 1000; ++v) texts.push_back("[" + run + std::to_string(v) + ", " + run + "0]");
  std::string sevens = "[7";
  for (int i = 0; i < 20000; ++i) sevens += ", 7";
  texts.push_back(sevens + "]");
  return texts;
}

TEST(JsonPackedBytes, arguments_parse_and_refuse_like_values) {
  for (const std::string& text : argument_texts()) {
    SCOPED_TRACE(text);
    auto plain = parse(text);
    auto packed = parse_arguments(text);
    ASSERT_EQ(plain.ok(), packed.ok());
    if (!plain.ok()) {
      EXPECT_EQ(packed.error(), plain.error());
      continue;
    }
    EXPECT_EQ(*packed, *plain);
    EXPECT_EQ(*plain, *packed);
    EXPECT_EQ(to_compact(*packed), to_compact(*plain));
    EXPECT_EQ(to_pretty(*packed), to_pretty(*plain));
  }
  auto packed = parse_arguments("[3,4]");
  ASSERT_NE(packed->packed_bytes(), nullptr);
  EXPECT_EQ(*packed->packed_bytes(), (std::vector<std::uint8_t>{3, 4}));
  EXPECT_NE(*packed, *parse("[3,5]"));
  EXPECT_NE(*packed, *parse("[3]"));
}

// Runs long enough to be read in parts (megabytes of text), with an odd element or
// separator first, last, or where parts may meet (about every twelfth of the text).
struct LongRun {
  static constexpr std::size_t kElements = 1'000'000;
  std::size_t elements;
  std::vector<std::uint8_t> values;
  std::vector<std::size_t> starts;
  std::size_t length = 1;
  std::string plain = "[";  // the run with no odd element
  explicit LongRun(std::size_t count = kElements) : elements(count), values(count), starts(count) {
    for (std::size_t i = 0; i < elements; ++i) {
      values[i] = static_cast<std::uint8_t>((i * 89 + 7) % 256);
      starts[i] = length;
      const std::string digits = std::to_string(values[i]);
      if (i != 0) plain += ", ";
      plain += digits;
      length += digits.size() + 2;
    }
    plain += "]";
  }
  // The run with element `at` written as `odd` (the plain run when `at` is past the end).
  std::string text_with(std::size_t at, const std::string& odd) const {
    if (at >= elements) return plain;
    const std::size_t digits = std::to_string(values[at]).size();
    std::string text;
    text.reserve(plain.size() + odd.size());
    text.append(plain, 0, starts[at]).append(odd).append(plain, starts[at] + digits);
    return text;
  }
  std::vector<std::size_t> odd_places() const {
    std::vector<std::size_t> at = {0, 1, elements - 1};
    for (std::size_t twelfth : {3, 4, 6, 8, 9}) {
      const auto first = static_cast<std::size_t>(
          std::lower_bound(starts.begin(), starts.end(), length * twelfth / 12) - starts.begin());
      for (std::size_t i = first - 1; i <= first + 1; ++i) at.push_back(i);
    }
    return at;
  }
};

TEST(JsonPackedBytes, long_runs_read_like_values) {
  const LongRun run;
  // A plain run, and a separator with white space before its comma: still one packed run. The
  // shorter run ends within the first megabytes, where its end is looked for before it is split.
  const LongRun shorter(600'000);
  for (const LongRun* r : {&run, &shorter}) {
    std::vector<std::size_t> places = r->odd_places();
    places.push_back(r->elements);
    for (std::size_t at : places) {
      SCOPED_TRACE(std::to_string(r->elements) + " elements, odd at " + std::to_string(at));
      std::vector<std::uint8_t> expected = r->values;
      if (at < r->elements) {
        expected[at] = 7;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at) + 1, 8);
      }
      auto packed = parse_in_parts(r->text_with(at, "7 ,8"));
      ASSERT_TRUE(packed.ok()) << packed.error();
      ASSERT_NE(packed->packed_bytes(), nullptr);
      EXPECT_TRUE(*packed->packed_bytes() == expected);
    }
  }
  // A long run followed by another: each keeps its own elements.
  const std::string whole = run.text_with(LongRun::kElements, "");
  auto nested = parse_in_parts("[" + whole + ", " + whole + "]");
  ASSERT_TRUE(nested.ok());
  EXPECT_TRUE(*nested == Value(Array{Value(PackedBytes{run.values}), Value(PackedBytes{run.values})}));
  // Elements that are not bytes: the array is read as Values.
  for (const Value& odd : {Value(std::uint64_t{256}), Value("a]")}) {
    for (std::size_t at : {std::size_t{0}, run.odd_places()[10], LongRun::kElements - 1}) {
      SCOPED_TRACE(to_compact(odd) + " at " + std::to_string(at));
      Array expected;
      expected.reserve(run.values.size());
      for (std::uint8_t b : run.values) expected.emplace_back(std::uint64_t{b});
      expected[at] = odd;
      auto read = parse_in_parts(run.text_with(at, to_compact(odd)));
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read->packed_bytes(), nullptr);
      EXPECT_TRUE(*read == Value(std::move(expected)));
    }
  }
}

// Refusals in long runs and in a later array keep their texts and positions.
TEST(JsonPackedBytes, long_runs_refuse_like_values) {
  const LongRun run;
  const std::string whole = run.text_with(LongRun::kElements, "");
  const std::string texts[] = {
      run.text_with(1, "01"),
      run.text_with(run.odd_places()[9], "-"),
      run.text_with(LongRun::kElements - 1, "2x"),
      whole.substr(0, whole.size() - 1),
      whole.substr(0, whole.size() - 1) + ",]",
      "{\"a\":" + whole + ",\"b\":[1,2,03]}",
  };
  for (const std::string& text : texts) {
    auto plain = parse(text);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(parse_in_parts(text).error(), plain.error());
  }
  // A missing comma in the last elements before the middle of the text, where parts may meet.
  const std::size_t middle = run.odd_places()[10];
  for (std::size_t at = middle - 4; at <= middle; ++at) {
    const std::string text = run.text_with(at, "7 8");
    EXPECT_EQ(parse_in_parts(text).error(), parse(text).error());
  }
  // A byte list refuses a value above 255 where parts may meet as element-by-element reading does.
  for (std::size_t at : {run.odd_places()[4], run.odd_places()[5], LongRun::kElements - 1}) {
    const std::string text = run.text_with(at, "1000");
    auto bytes = read_contract_from_text<std::vector<std::uint8_t>>(text);
    auto reference = read_contract_from_text<std::vector<std::optional<std::uint8_t>>>(text);
    ASSERT_FALSE(reference.ok());
    EXPECT_EQ(bytes.error(), reference.error());
  }
}

struct Inner {
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Inner", {field("a", &Inner::a), field("b", &Inner::b)});
    return record_spec;
  }
};

struct Lists {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> u16s;
  std::vector<std::int8_t> i8s;
  std::vector<float> f32s;
  std::vector<double> f64s;
  std::vector<std::string> texts;
  std::array<std::uint8_t, 2> pair{};
  std::optional<Inner> inner;
  Value any;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Lists", {
        field("bytes", &Lists::bytes).defaulted(),
        field("u16s", &Lists::u16s).defaulted(),
        field("i8s", &Lists::i8s).defaulted(),
        field("f32s", &Lists::f32s).defaulted(),
        field("f64s", &Lists::f64s).defaulted(),
        field("texts", &Lists::texts).defaulted(),
        field("pair", &Lists::pair).defaulted(),
        field("inner", &Lists::inner).defaulted(),
        field("any", &Lists::any).defaulted(),
    });
    return record_spec;
  }
};

bool holds_packed(const Value& v) {
  if (v.packed_bytes() != nullptr) return true;
  if (v.is_object())
    for (const Member& m : v.as_object())
      if (holds_packed(m.value)) return true;
  if (v.is_array())
    for (const Value& e : v.as_array())
      if (holds_packed(e)) return true;
  return false;
}

TEST(JsonPackedBytes, records_read_packed_arrays_as_they_read_values) {
  const char* const texts[] = {
      R"({"bytes":[1,2,255],"u16s":[0,9],"i8s":[1,127],"f32s":[3,4],"f64s":[5],"pair":[1,2],"any":{"x":[1,2]}})",
      R"({"i8s":[128]})",
      R"({"bytes":[256]})",
      R"({"bytes":[1,"x"]})",
      R"({"bytes":[1,{}]})",
      R"({"texts":[1]})",
      R"({"pair":[1,2,3]})",
      R"({"pair":[1]})",
      R"({"inner":[1,2]})",
      R"({"inner":[1,2,3]})",
      R"({"inner":[1]})",
      R"({"any":[[1,2],[300]]})",
      R"([[9,8],[7],[],[1.5],[2]])",
      R"([[9,8],[],[],[],[],[],[3,3],null,[4,5,6]])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto plain = read_contract_from_value<Lists>(*parse(text));
    auto packed = read_contract_from_value<Lists>(*parse_arguments(text));
    ASSERT_EQ(plain.ok(), packed.ok());
    if (!plain.ok()) {
      EXPECT_EQ(packed.error(), plain.error());
      continue;
    }
    EXPECT_EQ(write_contract_compact(*packed), write_contract_compact(*plain));
    // A value the record keeps may outlive the call: it holds no packed array.
    EXPECT_FALSE(holds_packed(packed->any));
  }
}

// Byte lists read from text take runs of plain elements at once; each text reads and refuses as
// element-by-element reading does (a list of optional bytes reads every element but null so).
TEST(JsonPackedBytes, byte_lists_read_from_text_as_element_by_element) {
  for (const std::string& text : argument_texts()) {
    if (text.find("null") != std::string::npos) continue;  // the reference would take it as no value
    SCOPED_TRACE(text);
    auto fast = read_contract_from_text<std::vector<std::uint8_t>>(text);
    auto reference = read_contract_from_text<std::vector<std::optional<std::uint8_t>>>(text);
    ASSERT_EQ(fast.ok(), reference.ok());
    if (!fast.ok()) {
      EXPECT_EQ(fast.error(), reference.error());
      continue;
    }
    ASSERT_EQ(fast->size(), reference->size());
    for (std::size_t i = 0; i < fast->size(); ++i) EXPECT_EQ((*fast)[i], *(*reference)[i]);
  }
}

// One line of a script: named arguments kept as a value for a later reading.
struct Line {
  std::string command;
  Value args;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Line", {field("command", &Line::command), field("args", &Line::args)});
    return record_spec;
  }
};

TEST(JsonPackedBytes, text_reading_packs_only_when_asked) {
  const std::string text = R"({"command":"x","args":{"bytes":[1,2,3]}})";
  auto packed = read_contract_from_text<Line>(text, ByteArrays::packed);
  auto plain = read_contract_from_text<Line>(text);
  ASSERT_TRUE(packed.ok() && plain.ok());
  EXPECT_NE(packed->args.find("bytes")->packed_bytes(), nullptr);
  EXPECT_EQ(plain->args.find("bytes")->packed_bytes(), nullptr);
  EXPECT_EQ(packed->args, plain->args);
  const std::string bad = R"({"command":"x","args":{"bytes":[1,2,03]}})";
  EXPECT_EQ(read_contract_from_text<Line>(bad, ByteArrays::packed).error(),
            read_contract_from_text<Line>(bad).error());
}

TEST(JsonPackedBytes, byte_lists_write_every_value_as_its_decimal_text) {
  std::vector<std::uint8_t> all(256);
  std::string expected = "[";
  for (int b = 0; b < 256; ++b) {
    all[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    expected += (b ? "," : "") + std::to_string(b);
  }
  expected += "]";
  EXPECT_EQ(write_contract_compact(all), expected);
  EXPECT_EQ(write_contract_compact(std::vector<std::uint8_t>{}), "[]");
  EXPECT_EQ(write_contract_pretty(std::vector<std::uint8_t>{7, 200}), "[\n  7,\n  200\n]");
  EXPECT_EQ(to_compact(*parse_arguments("[0,10,255]")), "[0,10,255]");
}

// The caller-memory forms agree with the written list: its exact length, and its elements each with a
// comma, across the eight-at-a-time stretch and its tail.
TEST(JsonPackedBytes, byte_list_length_and_elements_agree_with_the_written_text) {
  for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 256u, 1001u}) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + n);
    const std::string text = write_contract_compact(bytes);
    EXPECT_EQ(byte_list_text_length(bytes), text.size()) << n;
    std::string elements(4 * n, '\0');
    const char* end = write_byte_list_elements(bytes, elements.data());
    elements.resize(static_cast<std::size_t>(end - elements.data()));
    EXPECT_EQ(elements, n == 0 ? "" : text.substr(1, text.size() - 2) + ",") << n;
  }
}

// The elements stay inside the 4 bytes per element the caller gives, even where every text is three
// digits and a comma, and they are right at every length around the 32-element steps.
TEST(JsonPackedBytes, byte_list_elements_stay_inside_four_bytes_per_element) {
  const struct {
    const char* name;
    std::uint8_t first;
    int step;
  } fills[] = {{"three digits", 200, 1}, {"one digit", 0, 1}, {"every value", 0, 97}};
  for (const auto& fill : fills) {
    for (const std::size_t n : {31u, 32u, 33u, 63u, 64u, 65u, 96u, 300u}) {
      std::vector<std::uint8_t> bytes(n);
      for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = fill.step == 1 ? static_cast<std::uint8_t>(fill.first + i % 10)
                                  : static_cast<std::uint8_t>(fill.first + fill.step * i);
      }
      std::string expected;
      for (const std::uint8_t b : bytes) expected += std::to_string(b) + ",";
      constexpr std::size_t kGuard = 64;
      std::string room(4 * n + kGuard, '#');
      const char* end = write_byte_list_elements(bytes, room.data());
      EXPECT_EQ(std::string(room.c_str(), end), expected) << fill.name << " " << n;
      EXPECT_EQ(room.substr(4 * n), std::string(kGuard, '#')) << fill.name << " " << n;
    }
  }
}

struct Column {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::vector<double> values;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec(
        "Column", {field("key", &Column::key), field("bytes", &Column::bytes), field("values", &Column::values)});
    return record_spec;
  }
};

struct Pieces : TextSink {
  std::vector<std::string> pieces;
  void write(std::string_view piece) override { pieces.emplace_back(piece); }
};

// Writes `records` in parts on `width` threads (through an escaping sink when `escape`) and checks
// that the pieces join to the text written whole.
template <typename Records>
void expect_parts_join_to_the_whole_text(const Records& records, std::size_t width, bool escape) {
  std::string whole;
  if (escape) append_escaped(write_contract_compact(records), whole);
  else whole = write_contract_compact(records);
  test::ThreadEachPart threads(width);
  Pieces sink;
  if (escape) {
    EscapingSink escaped(sink);
    write_contract_compact(records, escaped, threads);
  } else {
    write_contract_compact(records, sink, threads);
  }
  std::string joined;
  for (const std::string& piece : sink.pieces) joined += piece;
  ASSERT_EQ(joined.size(), whole.size());
  ASSERT_TRUE(joined == whole);
}

// A reply handed to a transport in pieces joins up to the text written whole, each piece bounded, also
// when its long byte lists are formatted in parts.
TEST(JsonPackedBytes, records_written_in_pieces_join_up_to_the_whole_text) {
  std::vector<Column> columns(3);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    columns[c].key = "column " + std::to_string(c);
    const std::size_t n = c == 1 ? 0 : 700000 + 12345 * c;
    for (std::size_t i = 0; i < n; ++i) columns[c].bytes.push_back(static_cast<std::uint8_t>(i * 7 + c));
    for (std::size_t i = 0; i < n / 4; ++i) columns[c].values.push_back(static_cast<double>(i) / 7.0);
  }
  const std::string whole = write_contract_compact(columns);
  for (const std::size_t width : {1u, 2u, 3u}) {
    SCOPED_TRACE(std::to_string(width) + " parts");
    test::InOrderExecutor parts(width);
    Pieces sink;
    write_contract_compact(columns, sink, parts);
    std::string joined;
    for (const std::string& piece : sink.pieces) {
      EXPECT_LE(piece.size(), 2 * TextWriter::kPieceBytes);
      joined += piece;
    }
    EXPECT_GT(sink.pieces.size(), 4u);
    EXPECT_EQ(joined, whole);
  }
  // A list long enough for helpers, its chunks formatted on threads that really run at once, part 0
  // and the helpers taking turns.
  std::vector<std::uint8_t> long_list(40 * TextWriter::kByteSlice + 123);
  for (std::size_t i = 0; i < long_list.size(); ++i) long_list[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  const std::string long_whole = write_contract_compact(long_list);
  for (const std::size_t width : {2u, 3u}) {
    for (int round = 0; round < 10; ++round) {
      test::ThreadEachPart threads(width);
      Pieces sink;
      write_contract_compact(long_list, sink, threads);
      std::string joined;
      for (const std::string& piece : sink.pieces) joined += piece;
      ASSERT_EQ(joined, long_whole) << width << " threads, round " << round;
    }
  }
}

struct Entry {
  std::string name;
  std::vector<std::uint32_t> marks;
  std::vector<Column> columns;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Entry", {field("name", &Entry::name), field("marks", &Entry::marks),
                                                  field("columns", &Entry::columns)});
    return record_spec;
  }
};

// A long list of records on its way to a sink is formatted in parts on threads: the text is the one
// written whole, for lists around the lengths where the parts begin and end, with elements of every
// size (a few of them longer than a part's text may grow, whose part then sends the rest one by one).
TEST(JsonPackedBytes, a_long_list_of_records_formatted_in_parts_is_the_text_written_whole) {
  for (const std::size_t length : {0u, 16383u, 16384u, 70001u}) {
    std::vector<Entry> entries(length);
    for (std::size_t i = 0; i < length; ++i) {
      entries[i].name = "entry \"" + std::to_string(i) + "\"";
      entries[i].marks.assign(i % 5, static_cast<std::uint32_t>(i));
      if (i % 9000 == 17) entries[i].name.append(4 * TextWriter::kPieceBytes + 100, 'n');
      if (i % 7 == 0) entries[i].columns.resize(1, Column{"c", {1, 2}, {0.5}});
    }
    for (const std::size_t width : {2u, 5u}) {
      SCOPED_TRACE(std::to_string(length) + " entries, " + std::to_string(width) + " threads");
      expect_parts_join_to_the_whole_text(entries, width, false);
    }
  }
}

// A long list of long records (each far past a part's share of its text) sent as a JSON string: the
// parts, which escape their own text and shorten to fit it, join to the whole text escaped.
TEST(JsonPackedBytes, a_long_list_of_long_records_sent_escaped_in_parts_is_the_whole_text_escaped) {
  std::vector<Entry> entries(40000);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = "entry \"" + std::to_string(i) + "\"\n" + std::string(300 + i % 700, 'n');
    entries[i].marks.assign(i % 5, static_cast<std::uint32_t>(i));
  }
  for (const std::size_t width : {2u, 5u}) {
    SCOPED_TRACE(std::to_string(width) + " threads");
    expect_parts_join_to_the_whole_text(entries, width, true);
  }
}

// A list too short to go in parts by its count (a batch's 10,000 mutation results) whose records
// are long goes in parts all the same, and its text is still the whole text escaped; a short list
// of such records is written one by one.
TEST(JsonPackedBytes, a_short_list_of_long_records_goes_in_parts_as_the_whole_text) {
  struct CountingParts final : Executor {
    explicit CountingParts(std::size_t w) : width_(w) {}
    std::size_t width() const override { return width_; }
    void run_parts(std::size_t count, Part part, const void* work) override {
      ++calls;
      for (std::size_t i = 0; i < count; ++i) part(work, i);
    }
    std::size_t width_;
    std::size_t calls = 0;
  };
  for (const std::size_t length : {33u, 2500u}) {
    std::vector<Entry> entries(length);
    for (std::size_t i = 0; i < length; ++i) {
      entries[i].name = "entry \"" + std::to_string(i) + "\"\n" + std::string(9000 + i % 300, 'n');
      entries[i].marks.assign(i % 5, static_cast<std::uint32_t>(i));
    }
    for (const std::size_t width : {2u, 5u}) {
      SCOPED_TRACE(std::to_string(length) + " entries, " + std::to_string(width) + " threads");
      expect_parts_join_to_the_whole_text(entries, width, true);
      CountingParts counted(width);
      Pieces counted_sink;
      write_contract_compact(entries, counted_sink, counted);
      EXPECT_EQ(counted.calls > 0, length > 33);
    }
  }
}

struct Document {
  Value value;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Document", {field("value", &Document::value)});
    return record_spec;
  }
};

// A free value in a record (a log's metadata with its archive) goes to the sink in bounded pieces too:
// many small members, a string of several pieces with escapes on either side of each piece's edge, a
// long packed byte list; a long compact text is handed over as it stands.
TEST(JsonPackedBytes, free_values_written_in_pieces_join_up_to_the_whole_text) {
  const std::size_t piece = TextWriter::kPieceBytes;
  std::string escaped(2 * piece + 77, 'h');
  for (std::size_t edge : {piece, 2 * piece}) {
    escaped[edge - 1] = '"';
    escaped[edge] = '\n';
    escaped[edge + 1] = '\x01';
  }
  Object members;
  for (int i = 0; i < 60000; ++i) {
    const std::string number = std::to_string(100000 + i);
    members.push_back_sorted("key " + number, Value("value " + number));
  }
  Object many;
  many.insert("members", Value(std::move(members)));
  many.insert("text", Value(escaped));
  PackedBytes packed;
  for (std::size_t i = 0; i < 3 * piece / 2; ++i) packed.bytes.push_back(static_cast<std::uint8_t>(i * 13));
  Array list;
  list.emplace_back(std::move(packed));
  list.emplace_back(Value(escaped));
  std::string long_text = "[";
  for (int i = 0; i < 300000; ++i) long_text += std::to_string(i) + ",";
  long_text.back() = ']';
  Object with_text;
  with_text.insert("text", Value(CompactText{long_text}));
  with_text.insert("after", Value(1u));
  struct Case {
    const char* name;
    Value value;
    bool bounded;
  };
  std::vector<Case> cases;
  cases.push_back({"members and a long string", Value(std::move(many)), true});
  cases.push_back({"packed bytes and a string in a list", Value(std::move(list)), true});
  cases.push_back({"a long compact text", Value(std::move(with_text)), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc{std::move(c.value)};
    const std::string whole = write_contract_compact(doc);
    test::InOrderExecutor parts(2);
    Pieces sink;
    write_contract_compact(doc, sink, parts);
    std::string joined;
    for (const std::string& p : sink.pieces) {
      if (c.bounded) {
        EXPECT_LE(p.size(), 2 * piece);
      }
      joined += p;
    }
    EXPECT_GT(sink.pieces.size(), 2u);
    EXPECT_EQ(joined, whole);
  }
}

// A transport that fails part way ends the writing with its exception, whether the list's chunks are
// formatted in parts or not.
TEST(JsonPackedBytes, a_sink_that_throws_ends_a_long_byte_list) {
  struct Failing : TextSink {
    int left = 3;
    void write(std::string_view) override {
      if (--left == 0) throw std::runtime_error("transport closed");
    }
  };
  const std::vector<std::uint8_t> bytes(40 * TextWriter::kByteSlice, 7);
  for (const std::size_t width : {1u, 3u}) {
    test::InOrderExecutor parts(width);
    Failing sink;
    EXPECT_THROW(write_contract_compact(bytes, sink, parts), std::runtime_error) << width << " parts";
  }
}

}  // namespace
}  // namespace bw::json
