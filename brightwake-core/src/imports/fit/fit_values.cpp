// FIT typed values: descriptions, numeric readings, numeric leaves, the field archive; profile lookups.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace fit {

// The search halves the table at each step, so the profile's messages must stand in ascending
// order of number. lower_bound stops at the first entry not below the number; the equality test
// then turns a gap in the table into nullptr.
const FitProfileMessage* find_fit_profile_message(std::uint16_t number) {
  const auto messages = fit_profile_tables().messages;
  auto it = std::lower_bound(messages.begin(), messages.end(), number,
                             [](const FitProfileMessage& m, std::uint16_t n) { return m.number < n; });
  return it != messages.end() && it->number == number ? &*it : nullptr;
}

const FitProfileField* find_fit_profile_field(const FitProfileMessage& message, std::uint8_t number) {
  // A message's fields are one run within the table shared by all messages. The order by number
  // has to hold within that run, not across the table, and searching the slice keeps another
  // message's field of the same number from being found.
  const auto fields = fit_profile_tables().fields.subspan(message.field_first, message.field_count);
  auto it = std::lower_bound(fields.begin(), fields.end(), number,
                             [](const FitProfileField& f, std::uint8_t n) { return f.number < n; });
  return it != fields.end() && it->number == number ? &*it : nullptr;
}

std::optional<std::string_view> fit_type_value_name(std::uint32_t type, std::uint64_t value) {
  // Types 0 and 1 have no entry in the table: type 2 reads types[0] and type 5 reads types[3].
  // Returning here also keeps the unsigned subtraction below from wrapping round.
  if (type < 2) return std::nullopt;
  const FitProfileTables& tables = fit_profile_tables();
  if (type - 2 >= tables.types.size()) return std::nullopt;
  const FitProfileType& t = tables.types[type - 2];
  const auto values = tables.enum_values.subspan(t.first, t.count);
  auto it = std::lower_bound(values.begin(), values.end(), value,
                             [](const FitProfileEnumValue& e, std::uint64_t v) { return e.value < v; });
  // A value without a name is an ordinary result, so a caller needs some way to show the bare
  // number.
  if (it == values.end() || it->value != value) return std::nullopt;
  return std::string_view(it->name);
}

}  // namespace fit

FitValue FitValue::f32(float value) {
  // The value is held as its bit pattern, so 1.0f becomes 0x3F800000, and negative zero and NaN
  // payloads stay distinct.
  return integer(FitValueKind::float32, std::bit_cast<std::uint32_t>(value));
}

FitValue FitValue::f64(double value) { return integer(FitValueKind::float64, std::bit_cast<std::uint64_t>(value)); }

// These names are part of both written forms, text and binary, and the tables of heads below are
// built from them. Changing one changes the output, and a longer one has to fit the fixed heads.
std::string_view fit_value_type_name(FitValueKind kind) {
  switch (kind) {
    case FitValueKind::timestamp: return "timestamp_ms";
    case FitValueKind::byte: return "byte";
    case FitValueKind::enumeration: return "enum";
    case FitValueKind::sint8: return "sint8";
    case FitValueKind::uint8: return "uint8";
    case FitValueKind::sint16: return "sint16";
    case FitValueKind::uint16: return "uint16";
    case FitValueKind::sint32: return "sint32";
    case FitValueKind::uint32: return "uint32";
    case FitValueKind::string: return "string";
    case FitValueKind::float32: return "float32_bits";
    case FitValueKind::float64: return "float64_bits";
    case FitValueKind::uint8z: return "uint8z";
    case FitValueKind::uint16z: return "uint16z";
    case FitValueKind::uint32z: return "uint32z";
    case FitValueKind::sint64: return "sint64";
    case FitValueKind::uint64: return "uint64";
    case FitValueKind::uint64z: return "uint64z";
    case FitValueKind::array: return "array";
    case FitValueKind::invalid: return "invalid";
  }
  // Reached for a number that is none of the enumerators. With no default case in the switch, a
  // compiler that warns about unhandled enumerators can point out a kind added without a name.
  return "invalid";
}

namespace {

// The opening `["<type name>",` of each kind's description, padded to a fixed size so that it is copied
// in one move.
struct FitDescriptionHead {
  // All 24 bytes are copied whatever the name's length, and `size` says how many of them count.
  // The payload is then written over the padding.
  char text[24] = {};
  std::uint8_t size = 0;
};
using FitDescriptionHeads = std::array<FitDescriptionHead, static_cast<std::size_t>(FitValueKind::invalid) + 1>;

FitDescriptionHeads fit_description_heads() {
  FitDescriptionHeads heads;
  // The kind's number is the index, so the kinds must run from 0 without gaps and `invalid` must
  // stay the last; a kind placed after it would lie outside the array.
  for (std::size_t kind = 0; kind < heads.size(); ++kind) {
    const std::string text = "[\"" + std::string(fit_value_type_name(static_cast<FitValueKind>(kind))) + "\",";
    // There is no bounds check here: the name and its four characters of punctuation must fit 24
    // bytes. The longest names now, such as timestamp_ms, take 16.
    std::memcpy(heads[kind].text, text.data(), text.size());
    heads[kind].size = static_cast<std::uint8_t>(text.size());
  }
  return heads;
}

// Filled during the program's static initialisation, so code that runs in another file's static
// initialiser must not count on the heads being there yet.
const FitDescriptionHeads kFitDescriptionHeads = fit_description_heads();

}  // namespace

namespace {

// Two decimal digits of each number below 100.
constexpr std::array<char, 200> kDecimalPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    // The pair for v starts at index 2 * v: 47 is at 94 and 95, as '4' and '7'.
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Digits of a number below 100 at `w`, one or two; returns their end.
inline char* put_below_100(std::uint32_t v, char* w) {
  if (v < 10u) {
    *w = static_cast<char>('0' + v);
    return w + 1;
  }
  std::memcpy(w, &kDecimalPairs[2 * v], 2);
  return w + 2;
}

// Digits of a number below 10000 at `w`, one to four; returns their end.
inline char* put_below_10000(std::uint32_t v, char* w) {
  if (v < 100u) return put_below_100(v, w);
  // The leading part is written without zeros and the last two digits always as a pair: 705 gives
  // "7" and then "05".
  w = put_below_100(v / 100u, w);
  std::memcpy(w, &kDecimalPairs[2 * (v % 100u)], 2);
  return w + 2;
}

// Exactly four digits of a number below 10000, leading zeros included.
inline void put_four(std::uint32_t v, char* w) {
  // 42 gives "00" and "42". The zeros matter because this block follows higher digits that are
  // already written.
  std::memcpy(w, &kDecimalPairs[2 * (v / 100u)], 2);
  std::memcpy(w + 2, &kDecimalPairs[2 * (v % 100u)], 2);
}

// The decimal text of `v` at `w`, as std::to_chars writes it; inline, for the indexes and values of
// the archive's samples. Blocks of four digits keep the divisions apart rather than in one chain.
inline char* put_decimal(std::uint32_t v, char* w) {
  if (v < 10000u) return put_below_10000(v, w);
  if (v < 100000000u) {
    // 1234567 splits into 123, written without leading zeros, and 4567, written as a full block.
    w = put_below_10000(v / 10000u, w);
    put_four(v % 10000u, w);
    return w + 4;
  }
  // The largest 32-bit number, 4294967295, leaves 42 above the low eight digits, so one or two
  // leading digits are enough. The rest, 94967295, goes out as 9496 and 7295.
  const std::uint32_t low = v % 100000000u;
  w = put_below_100(v / 100000000u, w);
  put_four(low / 10000u, w);
  put_four(low % 10000u, w + 4);
  return w + 8;
}

// The decimal text of an integer sample's value; the usual 32-bit ones inline.
inline char* put_integer(std::uint64_t v, char* w) {
  if (v <= 0xFFFFFFFFu) return put_decimal(static_cast<std::uint32_t>(v), w);
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  return std::to_chars(w, w + 20, v).ptr;
}
inline char* put_integer(std::int64_t v, char* w) {
  if (v < 0) {
    *w++ = '-';
    // Subtracting in unsigned arithmetic gives the magnitude without signed overflow, even for the
    // lowest 64-bit number, whose positive counterpart does not fit a signed 64-bit integer.
    return put_integer(0 - static_cast<std::uint64_t>(v), w);
  }
  return put_integer(static_cast<std::uint64_t>(v), w);
}

// The description ["<type name>", payload] of a value that is neither a string nor an array, written at
// `w` (room for 48 bytes); nullptr for those two kinds. Samples of an archive are written by the million.
[[gnu::always_inline]] inline char* scalar_value_text(FitValueKind kind, std::uint64_t bits, char* w) {
  if (kind == FitValueKind::string || kind == FitValueKind::array) return nullptr;
  const FitDescriptionHead& head = kFitDescriptionHeads[static_cast<std::size_t>(kind)];
  // The copy needs room for 24 bytes even where the head is shorter. For sint8 the head
  // `["sint8",` is 9 bytes, and with the value -5 the whole text becomes `["sint8",-5]`. The
  // longest decimal case, a timestamp, takes 16 bytes of head, 22 of quoted digits and the closing
  // bracket: 39 of the 48.
  std::memcpy(w, head.text, sizeof head.text);
  w += head.size;
  switch (kind) {
    case FitValueKind::timestamp:
    case FitValueKind::sint64:
      // 64-bit integers travel as decimal strings (a JSON number would lose digits in readers).
      *w++ = '"';
      w = std::to_chars(w, w + 20, static_cast<std::int64_t>(bits)).ptr;
      *w++ = '"';
      break;
    case FitValueKind::uint64:
    case FitValueKind::uint64z:
      *w++ = '"';
      w = std::to_chars(w, w + 20, bits).ptr;
      *w++ = '"';
      break;
    case FitValueKind::sint8:
    case FitValueKind::sint16:
    // The sign is taken from the top of all 64 bits, so narrow signed values must arrive
    // sign-extended: 0xFFFFFFFFFFFFFFFB is written as -5, but 0xFB would be written as 251.
    case FitValueKind::sint32: w = put_integer(static_cast<std::int64_t>(bits), w); break;
    case FitValueKind::float32:
    case FitValueKind::float64:
      *w++ = '"';
      w = put_fit_float_bits_hex(kind, bits, w);
      *w++ = '"';
      break;
    case FitValueKind::invalid:
      std::memcpy(w, "null", 4);
      w += 4;
      break;
    // The remaining kinds, bytes, enumerations and unsigned integers up to 32 bits, are written as
    // plain unsigned numbers.
    default: w = put_integer(bits, w); break;
  }
  *w++ = ']';
  return w;
}

void append_value_text(const FitValue& value, std::string& out) {
  char buffer[48];
  // A null end means a string or an array, whose length has no bound and which therefore goes
  // straight to `out`.
  if (char* end = scalar_value_text(value.kind, value.bits, buffer)) {
    out.append(buffer, static_cast<std::size_t>(end - buffer));
    return;
  }
  out += "[\"";
  out += fit_value_type_name(value.kind);
  out += "\",";
  if (value.kind == FitValueKind::string) {
    json::write_string(value.text, out);
  } else {
    out += '[';
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      if (i > 0) out += ',';
      // Each item carries its own type name, so an array of the uint8 values 1 and 2 becomes
      // `["array",[["uint8",1],["uint8",2]]]`, and an empty one `["array",[]]`.
      append_value_text(value.items[i], out);
    }
    out += ']';
  }
  out += ']';
}

std::string fit_field_value_text(const FitValue& value) {
  std::string text;
  append_value_text(value, text);
  return text;
}

}  // namespace

void write_fit_field_value(const FitValue& value, json::TextWriter& writer) {
  writer.compact_text(fit_field_value_text(value));
}

json::Value describe_fit_field_value(const FitValue& value) {
  return json::Value(json::CompactText{fit_field_value_text(value)});
}

void collect_fit_numeric_leaves(const FitValue& value, const std::string& path, std::vector<FitNumericLeaf>& leaves) {
  if (value.kind == FitValueKind::array) {
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      // The item's position goes into its path: item 1 of `x` is `x_1`, and item 0 of an array
      // inside that is `x_1_0`. Items that yield no leaf still use up their number, so the paths
      // of the others do not shift.
      collect_fit_numeric_leaves(value.items[i], path + "_" + std::to_string(i), leaves);
    }
    return;
  }
  const auto reading = fit_value_as_f64(value);
  // The leaf holds a pointer to the value, not a copy, so the decoded value must outlive the
  // leaves and stay where it is.
  if (reading && std::isfinite(*reading)) leaves.push_back({path, &value, *reading});
}

std::optional<std::uint8_t> fit_developer_data_index(const FitDecodedField& field) { return field.developer_index; }

std::optional<double> fit_field_number(std::span<const FitDecodedField> fields, std::string_view name) {
  for (const FitDecodedField& field : fields) {
    // A developer field may bear the same name as a profile field; skipping it keeps it from being
    // taken for the standard one.
    if (field.name != name || field.developer_index) continue;
    const auto reading = fit_value_as_f64(field.value);
    // The first field that matches decides: without a finite reading the answer is empty, even if
    // a later field has the same name.
    if (!reading || !std::isfinite(*reading)) return std::nullopt;
    // A semicircle is 180 / 2^31 degrees, so a reading of 1073741824 (2^30) comes back as 90.
    // Units without that word are returned unconverted.
    if (field.units.find("semicircle") != std::string::npos) return *reading * (180.0 / 2147483648.0);
    return *reading;
  }
  return std::nullopt;
}

void archive_fit_field_sample(FitFieldArchive& archive, std::string key, json::Object descriptor,
                              std::uint32_t message_index, const FitValue& value) {
  auto [it, added] = archive.try_emplace(std::move(key));
  FitArchiveEntry& entry = it->second;
  const json::Value* incoming = descriptor.find("columnKeys");
  // Copied rather than moved, because `incoming` points into `descriptor` and is still read below.
  // For a key that exists already the first descriptor stays, and the later one adds nothing but
  // its column keys.
  if (added) entry.descriptor = descriptor;
  // A new entry's copy holds the incoming keys already: the union is then their sorted list.
  if (incoming && incoming->is_array()) unite_fit_column_keys(entry.descriptor, *incoming);
  entry.add(message_index, value);
}

// The set drops duplicates and sorts, so the result does not depend on the order of arrival:
// ["b","a"] joined with ["c","a"] gives ["a","b","c"]. Items that are not strings are left out.
// `incoming` must be an array; the callers check that first.
void unite_fit_column_keys(json::Object& descriptor, const json::Value& incoming) {
  std::set<std::string> keys;
  if (const json::Value* present = descriptor.find("columnKeys"); present && present->is_array()) {
    for (const json::Value& k : present->as_array()) {
      if (k.is_string()) keys.insert(k.as_string());
    }
  }
  for (const json::Value& k : incoming.as_array()) {
    if (k.is_string()) keys.insert(k.as_string());
  }
  // This puts a new list in place, so a pointer to the list found earlier must be looked up again
  // before it is used.
  descriptor.insert("columnKeys", json::Value(json::Array(keys.begin(), keys.end())));
}

// The short way for a sample whose entry is already there, with no descriptor to build. False
// means that nothing was added, because the key is new or a column key is not listed yet;
// archive_fit_field_sample handles both cases.
bool append_fit_field_sample(FitFieldArchive& archive, const std::string& key, std::span<const std::string> column_keys,
                             std::uint32_t message_index, const FitValue& value) {
  auto it = archive.find(key);
  return it != archive.end() && append_fit_field_sample(it->second, column_keys, message_index, value);
}

bool append_fit_field_sample(FitArchiveEntry& entry, std::span<const std::string> column_keys,
                             std::uint32_t message_index, const FitValue& value) {
  if (!column_keys.empty()) {
    const json::Value* present = entry.descriptor.find("columnKeys");
    if (!present || !present->is_array()) return false;
    for (const std::string& k : column_keys) {
      const auto& list = present->as_array();
      // Every column key is looked for before the sample is added, so a refusal leaves the entry
      // as it was and the sample can be added the other way without appearing twice.
      if (std::none_of(list.begin(), list.end(), [&](const json::Value& v) { return v.is_string() && v.as_string() == k; })) {
        return false;
      }
    }
  }
  entry.add(message_index, value);
  return true;
}

namespace {

// The portable binary opening of each kind's description: a list of two, then the type name as a
// string; padded to a fixed size so that it is copied in one move.
struct FitBinaryHead {
  std::uint8_t bytes[24] = {};
  std::uint8_t size = 0;
};
using FitBinaryHeads = std::array<FitBinaryHead, static_cast<std::size_t>(FitValueKind::invalid) + 1>;

FitBinaryHeads fit_binary_heads() {
  FitBinaryHeads heads;
  for (std::size_t kind = 0; kind < heads.size(); ++kind) {
    Bytes head;
    put_portable_container(head, PortableTag::array, 2);
    put_portable_string(head, fit_value_type_name(static_cast<FitValueKind>(kind)));
    // As with the text heads, the size is not checked. The openings of the list and of the string
    // take five bytes each, so timestamp_ms makes 22 of the 24 bytes, and a name of more than 14
    // characters would not fit.
    std::memcpy(heads[kind].bytes, head.data(), head.size());
    heads[kind].size = static_cast<std::uint8_t>(head.size());
  }
  return heads;
}

const FitBinaryHeads kFitBinaryHeads = fit_binary_heads();

inline std::uint8_t* put_le_u32(std::uint32_t v, std::uint8_t* w) {
  // Shifting byte by byte gives little-endian output on any host: 0x01020304 is written as 04 03
  // 02 01.
  for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return w + 4;
}
// Takes nine bytes: the tag, then the number's eight bytes, lowest first.
inline std::uint8_t* put_tagged(PortableTag tag, std::uint64_t v, std::uint8_t* w) {
  *w++ = static_cast<std::uint8_t>(tag);
  for (int i = 0; i < 8; ++i) w[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return w + 8;
}
// A string item of text written at `w + 5` by `write` (which returns its end).
template <class Write>
inline std::uint8_t* put_text_item(std::uint8_t* w, Write write) {
  *w = static_cast<std::uint8_t>(PortableTag::string);
  char* start = reinterpret_cast<char*>(w + 5);
  char* end = write(start);
  // The length is known once the text is written, so it is filled in afterwards, in the four bytes
  // left free behind the tag. For the text -5 it is 2.
  put_le_u32(static_cast<std::uint32_t>(end - start), w + 1);
  return reinterpret_cast<std::uint8_t*>(end);
}

// The binary description of a value that is neither a string nor an array, at `w` (room for 64 bytes);
// nullptr for those two kinds. The same items as the text of scalar_value_text read as JSON: integers
// by sign, 64-bit integers, instants and float bits as strings, an invalid value as null.
[[gnu::always_inline]] inline std::uint8_t* scalar_value_binary(FitValueKind kind, std::uint64_t bits, std::uint8_t* w) {
  if (kind == FitValueKind::string || kind == FitValueKind::array) return nullptr;
  const FitBinaryHead& head = kFitBinaryHeads[static_cast<std::size_t>(kind)];
  std::memcpy(w, head.bytes, sizeof head.bytes);
  w += head.size;
  switch (kind) {
    case FitValueKind::timestamp:
    case FitValueKind::sint64:
      return put_text_item(w, [&](char* t) { return std::to_chars(t, t + 20, static_cast<std::int64_t>(bits)).ptr; });
    case FitValueKind::uint64:
    case FitValueKind::uint64z:
      return put_text_item(w, [&](char* t) { return std::to_chars(t, t + 20, bits).ptr; });
    case FitValueKind::sint8:
    case FitValueKind::sint16:
    case FitValueKind::sint32:
      // The sign picks the tag while the bits stay the same: a sint8 of -5 is tagged i64, and one
      // of 5 is tagged u64, like an unsigned value.
      return put_tagged(static_cast<std::int64_t>(bits) < 0 ? PortableTag::i64 : PortableTag::u64, bits, w);
    case FitValueKind::float32:
    case FitValueKind::float64:
      return put_text_item(w, [&](char* t) { return put_fit_float_bits_hex(kind, bits, t); });
    // A null is its tag alone, with no payload after it.
    case FitValueKind::invalid: *w++ = static_cast<std::uint8_t>(PortableTag::null); return w;
    default: return put_tagged(PortableTag::u64, bits, w);
  }
}

}  // namespace

void put_fit_field_value_binary(const FitValue& value, Bytes& out) {
  std::uint8_t buffer[64];
  if (std::uint8_t* end = scalar_value_binary(value.kind, value.bits, buffer)) {
    out.insert(out.end(), buffer, end);
    return;
  }
  // These two openings must match the ones prepared in fit_binary_heads, so that a reader meets
  // the same layout for every kind.
  put_portable_container(out, PortableTag::array, 2);
  put_portable_string(out, fit_value_type_name(value.kind));
  if (value.kind == FitValueKind::string) {
    put_portable_string(out, value.text);
    return;
  }
  // The count comes first and the form has no end mark, so exactly this many items must follow.
  put_portable_container(out, PortableTag::array, static_cast<std::uint32_t>(value.items.size()));
  for (const FitValue& item : value.items) put_fit_field_value_binary(item, out);
}

namespace {

// The samples' list in the forms asked for: text (kText) and, with `binary`, the binary form.
template <bool kText>
Status write_samples(FitSampleReader& samples, std::span<const FitValue> others, std::string* text, Bytes* binary) {
  // Scalar samples gather in buffers that stay in cache and reach the outputs a few kilobytes at a time.
  constexpr std::size_t kBufferBytes = 4096;
  // Covers the worst case of one sample in either form. Text takes up to 13 bytes for the comma,
  // bracket, index and comma, 48 for the value and 1 for the closing bracket. Binary takes 14 for
  // the list opening and the index, and 64 for the value, which makes 78. Raise this if either
  // value buffer grows.
  constexpr std::size_t kMostSampleBytes = 80;
  char buffer[kBufferBytes];
  std::uint8_t bin_buffer[kBufferBytes];
  char* w = buffer;
  std::uint8_t* b = bin_buffer;
  // Both buffers are emptied together, though they fill at different rates, so a single test
  // before each sample serves both.
  const auto flush = [&] {
    if constexpr (kText) text->append(buffer, static_cast<std::size_t>(w - buffer));
    w = buffer;
    if (binary != nullptr) binary->insert(binary->end(), bin_buffer, b);
    b = bin_buffer;
  };
  if constexpr (kText) *w++ = '[';
  FitSampleView sample;
  bool missing = false;
  for (bool first = true; samples.next(sample); first = false) {
    if (static_cast<std::size_t>(buffer + kBufferBytes - w) < kMostSampleBytes ||
        static_cast<std::size_t>(bin_buffer + kBufferBytes - b) < kMostSampleBytes) {
      flush();
    }
    if constexpr (kText) {
      w[0] = ',';
      // The comma is always written, but the position does not move past it for the first sample,
      // so the bracket that follows overwrites it.
      w += !first;
      *w++ = '[';
      w = put_decimal(sample.message_index, w);
      *w++ = ',';
    }
    // Binary output receives each sample as a list of two, index and value, but no opening for the
    // list of samples as a whole; the text form does get its outer brackets here.
    if (binary != nullptr) {
      *b = static_cast<std::uint8_t>(PortableTag::array);
      b = put_tagged(PortableTag::u64, sample.message_index, put_le_u32(2, b + 1));
    }
    bool scalar = false;
    if constexpr (kText) {
      if (char* end = scalar_value_text(sample.kind, sample.bits, w)) {
        w = end;
        scalar = true;
        // Both scalar writers refuse the same two kinds, so once the text has succeeded the binary
        // end cannot be null.
        if (binary != nullptr) b = scalar_value_binary(sample.kind, sample.bits, b);
      }
    } else if (std::uint8_t* end = scalar_value_binary(sample.kind, sample.bits, b)) {
      b = end;
      scalar = true;
    }
    if (!scalar) {
      // The long values are appended to the outputs directly, so the buffered bytes, including
      // this sample's opening, have to go out before them to keep the order.
      flush();
      // For strings and arrays `bits` is not the value but its index in `others`.
      if (sample.bits < others.size()) {
        if constexpr (kText) append_value_text(others[sample.bits], *text);
        if (binary != nullptr) put_fit_field_value_binary(others[sample.bits], *binary);
      } else {
        // The loop runs on and the failure is reported at the end; what has been appended by then
        // stays in the outputs.
        missing = true;
      }
    }
    if constexpr (kText) *w++ = ']';
  }
  if constexpr (kText) *w++ = ']';
  flush();
  if (missing) return fail(std::string("FIT archive samples lack their strings or arrays"));
  // The loop ends both at the last sample and when the reader fails, and the reader's status tells
  // the two apart.
  return samples.status();
}

}  // namespace

Status write_fit_samples(FitSampleReader& samples, std::span<const FitValue> others, std::string* text,
                         Bytes* binary) {
  // Choosing the template here, once, keeps the test for text out of the loop over the samples.
  // With neither output given, the samples are still read through and the status returned.
  if (text != nullptr) return write_samples<true>(samples, others, text, binary);
  return write_samples<false>(samples, others, nullptr, binary);
}

void write_fit_archive_samples(const FitArchiveEntry& entry, std::string& out) {
  // The seal is put on a copy, so the entry itself is left unchanged. The copy must live as long
  // as the reader made from it.
  FitSampleColumns sealed = entry.samples;
  sealed.seal();
  FitSampleReader reader(sealed);
  (void)write_fit_samples(reader, entry.samples.others(), &out, nullptr);
}

FitFieldSummary summarize_fit_field(const FitDecodedField& field) {
  FitFieldSummary summary;
  summary.name = field.name;
  summary.units = field.units;
  // 0 is a possible developer index, so the flag is what tells a field with index 0 from a field
  // without one.
  summary.has_developer_data_index = field.developer_index.has_value();
  summary.developer_data_index = field.developer_index.value_or(0);
  summary.kind = static_cast<std::uint8_t>(field.value.kind);
  summary.description_json = fit_field_value_text(field.value);
  return summary;
}

}  // namespace bw::core
