// Lists read a run of elements at a time (numbers) or in parts side by side (long lists of records):
// each reads, and refuses, as the same elements read one by one do.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "brightwake/json/record.h"
#include "../../brightwake-core/tests/session/cpu_growth.h"
#include "in_order_executor.h"

namespace bw::json {
namespace {

// A number field of each float type, beside lists of them; the keys are as long as a list's
// opening, so a number read alone stands where the list's first element does.
struct FloatFields {
  float f32 = 0.0f;
  double f64 = 0.0;
  std::optional<float> maybe_f32;
  std::optional<double> maybe_f64;
  std::vector<float> f32s;
  std::vector<double> f64s;
  std::vector<std::optional<float>> maybe_f32s;
  std::vector<std::optional<double>> maybe_f64s;
  std::vector<float> nan_f32s;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("FloatFields", {
                                                      field("f", &FloatFields::f32).defaulted(),
                                                      field("d", &FloatFields::f64).defaulted(),
                                                      field("m", &FloatFields::maybe_f32).defaulted(),
                                                      field("n", &FloatFields::maybe_f64).defaulted(),
                                                      field("F", &FloatFields::f32s).defaulted(),
                                                      field("D", &FloatFields::f64s).defaulted(),
                                                      field("M", &FloatFields::maybe_f32s).defaulted(),
                                                      field("N", &FloatFields::maybe_f64s).defaulted(),
                                                      field("X", &FloatFields::nan_f32s).null_as_nan().defaulted(),
                                                  });
    return record_spec;
  }
};

// An integer field of each width and sign beside lists of them, keyed as FloatFields is.
struct IntegerFields {
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::vector<std::int16_t> i16s;
  std::vector<std::int32_t> i32s;
  std::vector<std::uint32_t> u32s;
  std::vector<std::int64_t> i64s;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("IntegerFields", {
                                                        field("s", &IntegerFields::i16).defaulted(),
                                                        field("i", &IntegerFields::i32).defaulted(),
                                                        field("u", &IntegerFields::u32).defaulted(),
                                                        field("l", &IntegerFields::i64).defaulted(),
                                                        field("S", &IntegerFields::i16s).defaulted(),
                                                        field("I", &IntegerFields::i32s).defaulted(),
                                                        field("U", &IntegerFields::u32s).defaulted(),
                                                        field("L", &IntegerFields::i64s).defaulted(),
                                                    });
    return record_spec;
  }
};

// Integer fields under the window request readers' rule, where -0 is a float alone and in a list.
struct WindowIntegerFields {
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::vector<std::int32_t> i32s;
  std::vector<std::int64_t> i64s;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec = RecordSpec("WindowIntegerFields",
                                                     {
                                                         field("i", &WindowIntegerFields::i32).defaulted(),
                                                         field("l", &WindowIntegerFields::i64).defaulted(),
                                                         field("I", &WindowIntegerFields::i32s).defaulted(),
                                                         field("L", &WindowIntegerFields::i64s).defaulted(),
                                                     })
                                              .minus_zero_as_float();
    return record_spec;
  }
};

template <class F>
std::uint64_t bits_of(F value) {
  if constexpr (std::is_integral_v<F>) return static_cast<std::uint64_t>(value);
  else if constexpr (sizeof(F) == 4) return std::bit_cast<std::uint32_t>(value);
  else return std::bit_cast<std::uint64_t>(value);
}
template <class F>
std::optional<std::uint64_t> bits_of(const std::optional<F>& value) {
  if (!value) return std::nullopt;
  return bits_of(*value);
}

// `number` read alone under key `one` and as every element of a list of `count` under `many`: the
// same value in every element (to the bit), or the same refusal at the same place.
template <class Record, class Element>
void expect_list_reads_as_alone(const std::string& number, char one, char many, Element Record::*alone,
                                std::vector<Element> Record::*list, std::size_t count) {
  const auto single = read_contract_from_text<Record>(std::string("{\"") + one + "\": " + number + "}");
  std::string text = std::string("{\"") + many + "\":[";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + number;
  text += "]}";
  const auto listed = read_contract_from_text<Record>(text);
  ASSERT_EQ(single.ok(), listed.ok()) << number << ": " << (single.ok() ? listed.error() : single.error());
  if (!single.ok()) {
    // What follows a number alone closes the record, not the list.
    std::string error = single.error();
    if (const std::size_t brace = error.find("`}`"); brace != std::string::npos) error.replace(brace, 3, "`]`");
    EXPECT_EQ(listed.error(), error) << number << " in a list of " << count;
    return;
  }
  ASSERT_EQ(((*listed).*list).size(), count) << number;
  for (const Element& e : (*listed).*list) {
    ASSERT_EQ(bits_of(e), bits_of((*single).*alone)) << number << " in a list of " << count;
  }
}

void expect_every_list_reads_as_alone(const std::string& number) {
  // One element, and more than a run takes at once.
  for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{1100}}) {
    expect_list_reads_as_alone(number, 'f', 'F', &FloatFields::f32, &FloatFields::f32s, count);
    expect_list_reads_as_alone(number, 'd', 'D', &FloatFields::f64, &FloatFields::f64s, count);
    expect_list_reads_as_alone(number, 'm', 'M', &FloatFields::maybe_f32, &FloatFields::maybe_f32s, count);
    expect_list_reads_as_alone(number, 'n', 'N', &FloatFields::maybe_f64, &FloatFields::maybe_f64s, count);
  }
}

TEST(JsonListReading, reads_each_number_of_a_list_as_it_reads_alone) {
  const char* const numbers[] = {
      // Plain forms, zeros and signs (-0 is the integer 0 here).
      "1.5", "0", "-0", "0.0", "-0.0", "-1.25", "7", "-7", "0.1", "1e3", "1E+3", "2.5e-3", "-0e0",
      // Integers a float cannot hold, 19 and 20 digits, beyond 64 bits.
      "16777217", "16777219", "9007199254740993", "1234567890123456789", "9999999999999999999",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      // Seventeen digits (most doubles as text), past 2^53, and past nineteen digits.
      "12.345678901234567", "19.999999999999996", "0.30000000000000004", "1.0000000000000000001",
      // Halfway between two floats, and just beside it.
      "1.000000059604644775390625", "1.0000000596046448", "1.0000000596046447", "0.100000001490116119384765625",
      "16777217.0", "33554434.999999999", "3.4028235677973366e38",
      // Near the ends of the float range and past them; past a double's range.
      "3.4028235e38", "3.4028236e38", "1e39", "1.17549435e-38", "1.1754942e-38", "1e-45", "1e-46", "1e-400",
      "1e308", "1.8e308", "1e400", "-1e400", "1e00005", "123456789012345678901234567890e-10",
      // Nineteen digits and twenty across the point, in eights and beside them; fractions of zeros.
      "1234567890.123456789", "1234567890.1234567891", "0.0000000000000000001", "0.00000000000000000001",
      "12345678.12345678", "1234567812345678.5", "-12345678.125", "1750507201000.0", "-0.5", "0.50", "0.5e1",
      // What a list refuses or leaves to the element's own reading.
      "null", "\"1\"", "true", "[1]", "01", "1.", ".5", "1e", "1e+", "-", "--1", "+1", "1.5x", "NaN", "Infinity"};
  for (const char* number : numbers) expect_every_list_reads_as_alone(number);
}

TEST(JsonListReading, reads_each_integer_of_a_list_as_it_reads_alone) {
  const char* const numbers[] = {
      "0", "-0", "7", "-7", "32767", "32768", "-32768", "-32769", "2147483647", "2147483648", "-2147483648",
      "-2147483649", "4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "-9223372036854775809", "12345678", "123456789012", "1234567890123456789",
      "9999999999999999999", "18446744073709551616", "123456789012345678901234567890",
      // Integers in other forms, and what only the element's own reading refuses.
      "1.0", "-0.0", "1e3", "1E+3", "01", "00", "-01", "1.", "1e", "-", "--1", "+1", "12x", "null", "\"1\"", "true",
      "[1]"};
  for (const char* number : numbers) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{1100}}) {
      expect_list_reads_as_alone(number, 's', 'S', &IntegerFields::i16, &IntegerFields::i16s, count);
      expect_list_reads_as_alone(number, 'i', 'I', &IntegerFields::i32, &IntegerFields::i32s, count);
      expect_list_reads_as_alone(number, 'u', 'U', &IntegerFields::u32, &IntegerFields::u32s, count);
      expect_list_reads_as_alone(number, 'l', 'L', &IntegerFields::i64, &IntegerFields::i64s, count);
      expect_list_reads_as_alone(number, 'i', 'I', &WindowIntegerFields::i32, &WindowIntegerFields::i32s, count);
      expect_list_reads_as_alone(number, 'l', 'L', &WindowIntegerFields::i64, &WindowIntegerFields::i64s, count);
    }
  }
  // A list that changes form midway reads on element by element, and refuses where that element does.
  const auto mixed = read_contract_from_text<IntegerFields>(R"({"I":[1, 2 ,3,-4,  5]})");
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  EXPECT_EQ(mixed->i32s, (std::vector<std::int32_t>{1, 2, 3, -4, 5}));
  const auto refused = read_contract_from_text<IntegerFields>(R"({"I":[1, 2, 3.5, 4]})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: floating point `3.5`, expected i32 at line 1 column 15");
}

template <class Member>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

// A long list of integers (a level's row indexes) is read a run at a time as one of floats is: by
// the CPU time of this thread, no slower than floats of as many digits. Element by element, each
// integer took twice a float's time and more.
TEST(JsonListReading, reads_a_long_list_of_integers_at_the_pace_of_one_of_floats) {
  if (!bw::core::testing::kCpuTimesMeanSomething) GTEST_SKIP() << "the sanitized build's times tell nothing";
  constexpr std::size_t kCount = 200000;
  std::string integers = R"({"I":[)", floats = R"({"F":[)";
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string digits = std::to_string(1000 + i % 9000);
    integers += (i == 0 ? "" : ", ") + digits;
    floats += (i == 0 ? "" : ", ") + digits.substr(0, 3) + "." + digits.substr(3);
  }
  integers += "]}";
  floats += "]}";
  // The milliseconds of reading `text` as `Record`, whose list `list` must then hold every number.
  const auto timed = [&](const std::string& text, auto list) {
    const double start = bw::core::testing::thread_cpu_ms();
    const auto record = read_contract_from_text<typename MemberOf<decltype(list)>::Record>(text);
    const double took = bw::core::testing::thread_cpu_ms() - start;
    EXPECT_TRUE(record.ok() && ((*record).*list).size() == kCount);
    return took;
  };
  const auto [float_ms, integer_ms] = bw::core::testing::fastest_cpu_ms(
      5, [&] { return timed(floats, &FloatFields::f32s); }, [&] { return timed(integers, &IntegerFields::i32s); });
  EXPECT_LE(integer_ms, float_ms * 1.5) << "integers " << integer_ms << " ms, floats " << float_ms << " ms";
}

TEST(JsonListReading, reads_random_decimals_as_each_reads_alone) {
  std::mt19937_64 random(97);
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random),
                                        static_cast<int>(random() % 120) - 60);
    // A float and the midpoint to its neighbour (exact in a double), written with 9 to 19 digits.
    const float f = static_cast<float>(magnitude);
    const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
    const int digits = 9 + static_cast<int>(random() % 11);
    std::snprintf(text, sizeof text, "%.*g", digits, i % 2 == 0 ? magnitude : midpoint);
    expect_list_reads_as_alone(text, 'f', 'F', &FloatFields::f32, &FloatFields::f32s, 2);
    expect_list_reads_as_alone(text, 'd', 'D', &FloatFields::f64, &FloatFields::f64s, 2);
  }
}

// Number texts of every length and form a list meets, valid or not: sign, integer digits (some with a
// leading zero), fraction, exponent and a stray byte after, each drawn at random.
std::string random_number_text(std::mt19937_64& random) {
  const auto digits = [&](std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  std::string text;
  if (random() % 4 == 0) text += '-';
  text += random() % 8 == 0 ? "0" + digits(random() % 3) : digits(random() % 22);
  if (random() % 2 == 0) text += "." + digits(random() % 22);
  if (random() % 8 == 0) text += std::string(random() % 2 == 0 ? "e" : "E") + (random() % 2 == 0 ? "-" : "") + digits(random() % 4);
  if (random() % 16 == 0) text += "x.e+-"[random() % 5];
  return text;
}

TEST(JsonListReading, reads_random_number_texts_in_a_list_as_each_reads_alone) {
  std::mt19937_64 random(105);
  for (int i = 0; i < 4000; ++i) {
    const std::string number = random_number_text(random);
    // Enough elements that most stand far from the text's end, and the last ones near it.
    expect_list_reads_as_alone(number, 'd', 'D', &FloatFields::f64, &FloatFields::f64s, 12);
    expect_list_reads_as_alone(number, 'f', 'F', &FloatFields::f32, &FloatFields::f32s, 12);
    expect_list_reads_as_alone(number, 'm', 'M', &FloatFields::maybe_f32, &FloatFields::maybe_f32s, 12);
    expect_list_reads_as_alone(number, 'i', 'I', &IntegerFields::i32, &IntegerFields::i32s, 12);
    expect_list_reads_as_alone(number, 'l', 'L', &IntegerFields::i64, &IntegerFields::i64s, 12);
  }
}

// A list's elements read as each reads alone, or the list is refused as its first element that is
// refused alone is.
template <class Record, class Element>
void expect_elements_read_as_alone(const std::vector<std::string>& numbers, char one, char many,
                                   Element Record::*alone, std::vector<Element> Record::*list) {
  std::string text = std::string("{\"") + many + "\":[";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i == 0 ? "" : ", ") + numbers[i];
  // Room after the list: its last numbers too stand far from the text's end.
  text += "]}" + std::string(40, ' ');
  SCOPED_TRACE(text);
  const auto listed = read_contract_from_text<Record>(text);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto single = read_contract_from_text<Record>(std::string("{\"") + one + "\": " + numbers[i] + "}");
    if (!single.ok()) {
      ASSERT_FALSE(listed.ok()) << numbers[i] << " is refused alone";
      // What follows a number alone closes the record, not the list.
      const auto reason = [](std::string error) {
        if (const std::size_t brace = error.find("`}`"); brace != std::string::npos) error.replace(brace, 3, "`]`");
        return error.substr(0, error.find(" at line"));
      };
      EXPECT_EQ(reason(listed.error()), reason(single.error()));
      return;
    }
    if (listed.ok()) {
      ASSERT_EQ(bits_of(((*listed).*list)[i]), bits_of((*single).*alone)) << numbers[i];
    }
  }
  EXPECT_TRUE(listed.ok()) << listed.error();
}

// Numbers that share their form with the numbers before them but for one byte: a digit where a
// sign or point stood, a leading zero, another point, an exponent, another separator. A list of
// numbers of one form is read a whole number at a time: each must still read as it reads alone.
TEST(JsonListReading, reads_numbers_of_the_form_before_them_but_for_a_byte_as_each_reads_alone) {
  std::mt19937_64 random(113);
  const std::string bytes = "0123456789-.eE+x";
  for (int i = 0; i < 3000; ++i) {
    std::string form = random_number_text(random);
    if (form.size() > 17) form.resize(1 + random() % 17);
    if (form.empty()) continue;
    std::vector<std::string> numbers;
    const std::size_t count = 2 + random() % 40;
    for (std::size_t k = 0; k < count; ++k) {
      std::string number = form;
      // Mostly the same form with other digits, some with a byte changed.
      for (char& c : number) {
        if (c >= '0' && c <= '9' && random() % 3 == 0) c = static_cast<char>('0' + random() % 10);
      }
      if (random() % 6 == 0) number[random() % number.size()] = bytes[random() % bytes.size()];
      numbers.push_back(number);
    }
    expect_elements_read_as_alone(numbers, 'd', 'D', &FloatFields::f64, &FloatFields::f64s);
    expect_elements_read_as_alone(numbers, 'f', 'F', &FloatFields::f32, &FloatFields::f32s);
    expect_elements_read_as_alone(numbers, 'l', 'L', &IntegerFields::i64, &IntegerFields::i64s);
    expect_elements_read_as_alone(numbers, 'i', 'I', &IntegerFields::i32, &IntegerFields::i32s);
  }
  // Forms a reading by the form before could take wrongly, each after numbers of that form.
  const std::vector<std::vector<std::string>> lists = {
      {"12", "34", "05"},         {"12", "34", "00"},          {"-12", "-34", "-05"},     {"1.5", "2.5", "1e5"},
      {"1.5", "2.5", "15."},      {"15", "25", "1.5"},         {"-1", "-2", "--"},        {"-1", "-2", "12"},
      {"0.5", "0.7", "00.5"},     {"10", "20", "1.0", "2.0"},  {"1.5", "2.5", "3.5e1"},   {"99", "99", "9e"},
      {"123456789012345", "123456789012345", "023456789012345"}, {"1.2345678901234", "9.8765432109876"},
      {"12345678901234.5", "12345678901234.5"},               {"-0", "-0", "-1"},        {"0", "0", "00"}};
  for (const auto& numbers : lists) {
    expect_elements_read_as_alone(numbers, 'd', 'D', &FloatFields::f64, &FloatFields::f64s);
    expect_elements_read_as_alone(numbers, 'f', 'F', &FloatFields::f32, &FloatFields::f32s);
    expect_elements_read_as_alone(numbers, 'i', 'I', &IntegerFields::i32, &IntegerFields::i32s);
    expect_elements_read_as_alone(numbers, 's', 'S', &IntegerFields::i16, &IntegerFields::i16s);
  }
}

TEST(JsonListReading, reads_numbers_whatever_white_space_stands_around_their_commas) {
  const char* const separators[] = {",", ", ", " ,", " , ", ",  ", ",\t", ",\n", "\r\n,\n "};
  std::string text = R"({"D":[)";
  std::vector<double> expected;
  for (int i = 0; i < 64; ++i) {
    if (i > 0) text += separators[i % std::size(separators)];
    text += std::to_string(1750507200000 + 1000 * i) + ".5";
    expected.push_back(1750507200000.5 + 1000.0 * i);
  }
  text += " ]}";
  const auto read = read_contract_from_text<FloatFields>(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->f64s, expected);
  // A comma with nothing after it but white space and the bracket is refused as a trailing comma.
  const auto trailing = read_contract_from_text<FloatFields>(text.substr(0, text.size() - 3) + ",  \n]}");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().substr(0, 14), "trailing comma");
}

TEST(JsonListReading, refuses_a_list_of_numbers_where_its_elements_do) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"F":[1.5, 2.5,]})", "trailing comma at line 1 column 16"},
      {R"({"F":[1.5, 2.5 3]})", "expected `,` or `]` at line 1 column 16"},
      {R"({"F":[1.5, 01]})", "invalid number at line 1 column 13"},
      {R"({"F":[1.5, null]})", "invalid type: null, expected f32 at line 1 column 15"},
      {R"({"D":[1, 1e400]})", "number out of range at line 1 column 14"},
      {R"({"F":[1, 2)", "EOF while parsing a list at line 1 column 10"},
  };
  for (const Case& c : cases) {
    const auto read = read_contract_from_text<FloatFields>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // A null among numbers of an optional list stays a null.
  const auto nulls = read_contract_from_text<FloatFields>(R"({"M":[1.5, null, 2.5, null]})");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ(nulls->maybe_f32s, (std::vector<std::optional<float>>{1.5f, std::nullopt, 2.5f, std::nullopt}));
}

TEST(JsonListReading, reads_an_f32_list_with_nulls_as_nan_as_its_optional_twin_reads) {
  const std::string lists[] = {"[1.5, null, 2.5, null]", "[null]", "[]", "[0.1, -0, 3.4028235e38, 1e-46]",
                               "[1.5, true]", "[1.5, \"x\"]", "[1.5,]", "[01]", "[1, 2", "[1e400]", "[[1]]"};
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    const auto optional = read_contract_from_text<FloatFields>("{\"M\":" + list + "}");
    const auto nan = read_contract_from_text<FloatFields>("{\"X\":" + list + "}");
    ASSERT_EQ(nan.ok(), optional.ok());
    if (!nan.ok()) {
      EXPECT_EQ(nan.error(), optional.error());
      continue;
    }
    const std::vector<std::optional<float>>& want = optional->maybe_f32s;
    const std::vector<float>& got = nan->nan_f32s;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!want[i]) EXPECT_TRUE(std::isnan(got[i])) << i;
      else EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(*want[i])) << i;
    }
    // Read from a parsed value alike, and written back with its NaN as null.
    const auto from_value = read_contract_from_value<FloatFields>(*parse("{\"X\":" + list + "}"));
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(from_value->nan_f32s.size(), got.size());
    const auto list_written = [](const FloatFields& fields, std::string_view key) {
      const std::string text = write_contract_compact(fields);
      const std::size_t at = text.find(key) + key.size();
      return text.substr(at, text.find(']', at) + 1 - at);
    };
    EXPECT_EQ(list_written(*nan, "\"X\":"), list_written(*optional, "\"M\":"));
  }
}

// A record that holds a list of records and numbers: its text has "},{" inside its elements too,
// where no element of the outer list begins.
struct Passage {
  std::string name;
  std::vector<Passage> marks;
  std::vector<std::optional<float>> values;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec = RecordSpec("Passage", {
                                                                field("name", &Passage::name),
                                                                field("marks", &Passage::marks).defaulted(),
                                                                field("values", &Passage::values).defaulted(),
                                                            })
                                              .deny_unknown_keys();
    return record_spec;
  }
  bool operator==(const Passage&) const = default;
};

struct Passages {
  std::vector<Passage> legs;
  std::vector<Passage> bounded;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Passages", {
                                                    field("legs", &Passages::legs).defaulted(),
                                                    field("bounded", &Passages::bounded).at_most<2000>().defaulted(),
                                                });
    return record_spec;
  }
};

// A list of `count` legs of some three kilobytes each, under `key`; `broken` (when given) replaces
// the text of the leg of that index.
std::string passages_text(const char* key, std::size_t count, std::size_t broken_at = std::size_t(-1),
                      const std::string& broken = "") {
  std::string values;
  for (int i = 0; i < 500; ++i) values += (i == 0 ? "" : ",") + std::to_string(i % 17) + ".25";
  std::string text = std::string("{\"") + key + "\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i % 3 == 0 ? " ,\n " : ",";
    if (i == broken_at) {
      text += broken;
      continue;
    }
    text += R"({"name":"leg )" + std::to_string(i) + R"(","marks":[{"name":"a"},{"name":"b","marks":[{"name":"c"}]}],"values":[)" +
            values + "]}";
  }
  return text + "]}";
}

TEST(JsonListReading, reads_a_long_list_of_records_in_parts_as_in_one_pass) {
  test::ThreadEachPart parts(6);
  struct Case {
    std::string text;
    std::string label;
  };
  std::string trailing_comma = passages_text("legs", 3000);
  trailing_comma.insert(trailing_comma.size() - 2, ",");
  const Case cases[] = {
      {passages_text("legs", 3000), "reads"},
      {passages_text("legs", 3000, 2500, R"({"name":"x","unknown":1})"), "an unknown key late in the list"},
      {passages_text("legs", 3000, 1200, R"({"marks":[]})"), "a missing field in the middle"},
      {passages_text("legs", 3000, 1500, R"({"name":"x"},{"name":"y",})"), "a trailing comma inside a record"},
      {passages_text("legs", 3000, 2999, R"("not a leg")"), "the last element of another type"},
      {passages_text("bounded", 2000), "at its bound"},
      {passages_text("bounded", 2600), "past its bound"},
      {trailing_comma, "a trailing comma after the last element"},
  };
  for (const Case& c : cases) {
    const auto alone = read_contract_from_text<Passages>(c.text);
    const auto in_parts = read_contract_from_text<Passages>(c.text, ByteArrays::as_values, parts);
    ASSERT_EQ(alone.ok(), in_parts.ok()) << c.label;
    if (!alone.ok()) {
      EXPECT_EQ(in_parts.error(), alone.error()) << c.label;
      continue;
    }
    EXPECT_EQ(in_parts->legs, alone->legs) << c.label;
    EXPECT_EQ(in_parts->bounded, alone->bounded) << c.label;
    EXPECT_EQ(alone->legs.size() + alone->bounded.size(), c.label == "at its bound" ? 2000u : 3000u) << c.label;
  }
}

// A record that counts how many of it are built (moves are not counted).
std::atomic<std::size_t> g_counted_built{0};
struct Counted {
  std::vector<double> values;
  Counted() { g_counted_built.fetch_add(1, std::memory_order_relaxed); }
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Counted", {field("values", &Counted::values)});
    return record_spec;
  }
};
constexpr std::size_t kCountedBound = 2000;
struct CountedList {
  std::vector<Counted> items;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("CountedList", {field("items", &CountedList::items).at_most<kCountedBound>()});
    return record_spec;
  }
};

TEST(JsonListReading, a_list_far_past_its_bound_builds_no_more_than_twice_the_bound_in_parts) {
  test::ThreadEachPart parts(6);
  std::string values;
  for (int i = 0; i < 40; ++i) values += (i == 0 ? "" : ",") + std::to_string(i % 17) + ".25";
  const auto list_of = [&](std::size_t elements) {
    std::string text = R"({"items":[)";
    for (std::size_t i = 0; i < elements; ++i) text += std::string(i == 0 ? "" : ",") + R"({"values":[)" + values + "]}";
    return text + "]}";
  };
  // What reading the bound's worth of elements in order builds.
  g_counted_built = 0;
  ASSERT_TRUE(read_contract_from_text<CountedList>(list_of(kCountedBound)).ok());
  const std::size_t bound_built = g_counted_built.load();
  const std::string text = list_of(10 * kCountedBound);
  ASSERT_GT(text.size(), std::size_t{4} << 20);  // long enough to be read in parts
  const auto alone = read_contract_from_text<CountedList>(text);
  g_counted_built = 0;
  const auto in_parts = read_contract_from_text<CountedList>(text, ByteArrays::as_values, parts);
  ASSERT_FALSE(alone.ok());
  ASSERT_FALSE(in_parts.ok());
  EXPECT_EQ(in_parts.error(), alone.error());
  // The parts stop once they have read the bound's worth; the list's own reading reads at most as many.
  EXPECT_LE(g_counted_built.load(), 2 * bound_built);
}

}  // namespace
}  // namespace bw::json
