// Garmin FIT activity files: typed field values, the field archive, course over ground and the import.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::core {

enum class FitValueKind : std::uint8_t {
  timestamp,
  byte,
  enumeration,
  sint8,
  uint8,
  sint16,
  uint16,
  sint32,
  uint32,
  string,
  float32,
  float64,
  uint8z,
  uint16z,
  uint32z,
  sint64,
  uint64,
  uint64z,
  array,
  invalid,
};

// One typed value as the decoder delivers it. Integers sit in `bits` (signed ones sign-extended),
// floats as their bit pattern, an instant as signed Unix milliseconds.
struct FitValue {
  FitValueKind kind = FitValueKind::invalid;
  std::uint64_t bits = 0;
  std::string text;
  std::vector<FitValue> items;

  static FitValue integer(FitValueKind kind, std::uint64_t bits) { return {kind, bits, {}, {}}; }
  static FitValue f32(float value);
  static FitValue f64(double value);
  static FitValue instant_ms(std::int64_t ms) { return {FitValueKind::timestamp, static_cast<std::uint64_t>(ms), {}, {}}; }
  static FitValue string_value(std::string text) { return {FitValueKind::string, 0, std::move(text), {}}; }
};

struct FitDecodedField {
  std::string name;
  std::uint8_t number = 0;
  std::optional<std::uint8_t> developer_index;
  FitValue value;
  std::string units;
};

std::string_view fit_value_type_name(FitValueKind kind);
// A float32 or float64 value's bits as the archive describes them: lower-case hex, 8 or 16 digits,
// written at `w`; returns their end. Inline: both archive writers call it for every float sample.
inline constexpr std::array<char, 512> kFitHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = kHex[b >> 4];
    pairs[2 * b + 1] = kHex[b & 0xF];
  }
  return pairs;
}();
inline char* put_fit_float_bits_hex(FitValueKind kind, std::uint64_t bits, char* w) {
  const int bytes = kind == FitValueKind::float32 ? 4 : 8;
  for (int i = bytes - 1; i >= 0; --i, bits >>= 8) std::memcpy(w + 2 * i, &kFitHexPairs[2 * (bits & 0xFF)], 2);
  return w + 2 * bytes;
}
// The description ["<type name>", payload] as compact text; describe_fit_field_value reads it back.
void write_fit_field_value(const FitValue& value, json::TextWriter& writer);
json::Value describe_fit_field_value(const FitValue& value);
// Inline: every numeric consumer reads each field through it, several times per record. Forced, as a
// call returns the optional through memory, and reading it back stalls on the store.
[[gnu::always_inline]] inline std::optional<double> fit_value_as_f64(const FitValue& value) {
  constexpr std::uint64_t kExactLimit = 9007199254740992ull;  // 2^53
  switch (value.kind) {
    case FitValueKind::byte:
    case FitValueKind::enumeration:
    case FitValueKind::uint8:
    case FitValueKind::uint8z:
    case FitValueKind::uint16:
    case FitValueKind::uint16z:
    case FitValueKind::uint32:
    case FitValueKind::uint32z: return static_cast<double>(value.bits);
    case FitValueKind::sint8:
    case FitValueKind::sint16:
    case FitValueKind::sint32: return static_cast<double>(static_cast<std::int64_t>(value.bits));
    case FitValueKind::float32: return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(value.bits)));
    case FitValueKind::float64: return std::bit_cast<double>(value.bits);
    case FitValueKind::sint64: {
      const auto v = static_cast<std::int64_t>(value.bits);
      if (v < -static_cast<std::int64_t>(kExactLimit) || v > static_cast<std::int64_t>(kExactLimit)) return std::nullopt;
      return static_cast<double>(v);
    }
    case FitValueKind::uint64:
    case FitValueKind::uint64z:
      if (value.bits > kExactLimit) return std::nullopt;
      return static_cast<double>(value.bits);
    default: return std::nullopt;
  }
}


struct FitNumericLeaf {
  std::string path;
  const FitValue* value;
  double reading = 0;  // fit_value_as_f64 of the value, finite
};
void collect_fit_numeric_leaves(const FitValue& value, const std::string& path, std::vector<FitNumericLeaf>& leaves);

std::optional<std::uint8_t> fit_developer_data_index(const FitDecodedField& field);
// Numeric reading of the first standard field of that name; semicircles become degrees.
std::optional<double> fit_field_number(std::span<const FitDecodedField> fields, std::string_view name);

// A stream of unsigned numbers in runs. Each item is the number in LEB128 form with one more bit below
// it (the first byte holds a flag, six bits of the number and the continuation bit), the flag set when
// the LEB128 of the run's length less two follows. Numbers are put one by one; a
// run is written out when the number changes or on `seal`, after which putting goes on.
class FitRunStream {
 public:
  void put(std::uint64_t v) {
    if (pending_count_ > 0 && v == pending_) {
      ++pending_count_;
      return;
    }
    seal();
    pending_ = v;
    pending_count_ = 1;
  }
  // `n` more of the number `v`.
  void put_repeated(std::uint64_t v, std::uint64_t n);
  void seal();
  // Appends the numbers of `later`, its first one passed through `first` (a stream of steps continues
  // another's once its first step is taken from the other's last number): the same bytes as putting
  // them one by one.
  void append(const FitRunStream& later, const std::function<std::uint64_t(std::uint64_t)>& first);
  // The sealed bytes.
  const Bytes& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty() && pending_count_ == 0; }

 private:
  Bytes bytes_;
  std::size_t last_item_at_ = 0;  // where seal wrote its item
  std::uint64_t pending_ = 0;
  std::uint64_t pending_count_ = 0;
};

// Reads such a stream number by number; false past its end or on a broken item.
class FitRunReader {
 public:
  explicit FitRunReader(ByteSpan bytes) : bytes_(bytes) {}
  bool next(std::uint64_t& v);
  // Every number read and no run left.
  bool at_end() const { return pos_ == bytes_.size() && run_left_ == 0; }
  // Bytes read, and numbers of the current run still to come.
  std::size_t position() const { return pos_; }
  std::uint64_t run_left() const { return run_left_; }

 private:
  ByteSpan bytes_;
  std::size_t pos_ = 0;
  std::uint64_t value_ = 0;
  std::uint64_t run_left_ = 0;
};

// The samples of one archive entry as the import holds them until the archive is written, in run
// streams, in order (the document itself lists every sample; this is only its form in memory). Per sample:
// the message index as the unsigned step from the index before; the kind as a code into the kinds in
// the order of their first sample. Per payload, in the stream of its kind: an integer or an instant as
// the zigzag of the wrapping 64-bit step from the entry's integer before, a float as its bits
// exclusive-or the bits of the entry's float of the same width before; an invalid value has none. A
// float64 that is an integer of at most 2^53 divided by ten to a power up to six (a scaled FIT field
// reads so) is that integer's zigzag step from the entry's one before, and the power, with 7 for the
// bits, stands in a stream of its own.
// Strings and arrays sit in `others`, in order. So a field that repeats itself, or counts on by the
// same step, costs a few bytes a run, and every value reads back with its bits.
class FitSampleColumns {
 public:
  void add(std::uint32_t message_index, const FitValue& value) { add(message_index, value.kind, value.bits, &value); }
  // `other`: the value itself, for a string or an array.
  void add(std::uint32_t message_index, FitValueKind kind, std::uint64_t bits, const FitValue* other);
  // The samples of `later` after these, as adding them one by one gives; `later` is left empty.
  void append(FitSampleColumns& later);
  // Writes out the runs in progress, before the streams are read.
  void seal();
  std::size_t size() const { return count_; }
  std::span<const FitValueKind> kinds() const { return kinds_in_order_; }
  const std::vector<FitValue>& others() const { return others_; }
  // The sealed streams.
  struct Streams {
    ByteSpan message_steps, kind_codes, integers, floats32, floats64, decimal_places, decimals;
  };
  Streams streams() const;

 private:
  void append_sample_by_sample(FitSampleColumns& later);

  std::uint64_t count_ = 0;
  FitRunStream indexes_, kinds_, integers_, floats32_, floats64_, places_, decimals_;
  std::vector<FitValue> others_;
  std::vector<FitValueKind> kinds_in_order_;
  std::array<std::uint8_t, static_cast<std::size_t>(FitValueKind::invalid) + 1> kind_codes_{};  // code + 1
  std::uint32_t last_index_ = 0;
  std::uint64_t last_integer_ = 0;
  std::uint32_t last_f32_ = 0;
  std::uint64_t last_f64_ = 0;
  std::uint64_t last_decimal_ = 0;
};

// One sample read back from such streams. A string's or an array's `bits` give its place among the
// entry's others.
struct FitSampleView {
  std::uint32_t message_index = 0;
  FitValueKind kind = FitValueKind::invalid;
  std::uint64_t bits = 0;
};
// Reads the streams of `count` samples in order, checking every step: a fault when they do not hold
// exactly that many samples, or a code names no kind. An empty kind stream gives every sample the
// first kind.
class FitSampleReader {
 public:
  FitSampleReader(std::uint64_t count, const FitSampleColumns::Streams& streams, std::span<const FitValueKind> kinds);
  // Of sealed columns.
  explicit FitSampleReader(const FitSampleColumns& columns);
  // False after the last sample or on a fault, which `status` then holds.
  bool next(FitSampleView& sample);
  const Status& status() const { return status_; }

 private:
  std::uint64_t left_;
  FitRunReader indexes_, kinds_, integers_, floats32_, floats64_, places_, decimals_;
  bool coded_;
  std::span<const FitValueKind> kind_list_;
  std::uint64_t others_ = 0;
  std::uint32_t last_index_ = 0;
  std::uint64_t last_integer_ = 0;
  std::uint32_t last_f32_ = 0;
  std::uint64_t last_f64_ = 0;
  std::uint64_t last_decimal_ = 0;
  Status status_;
};

struct FitArchiveEntry {
  json::Object descriptor;
  FitSampleColumns samples;

  void add(std::uint32_t message_index, const FitValue& value) { samples.add(message_index, value); }
};
// Samples as the list of [message index, description]: with `text`, its compact text appended there and,
// with `binary`, its portable binary form appended there; `others` are the entry's strings and arrays.
Status write_fit_samples(FitSampleReader& samples, std::span<const FitValue> others, std::string* text,
                         Bytes* binary);
// The entry's samples as text.
void write_fit_archive_samples(const FitArchiveEntry& entry, std::string& out);
// The portable binary form of the description of `value` (the text describe_fit_field_value gives,
// encoded), appended to `out`.
void put_fit_field_value_binary(const FitValue& value, Bytes& out);
using FitFieldArchive = std::map<std::string, FitArchiveEntry>;
void archive_fit_field_sample(FitFieldArchive& archive, std::string key, json::Object descriptor,
                              std::uint32_t message_index, const FitValue& value);
// The descriptor's "columnKeys" as the sorted union of its own and the `incoming` list's strings.
void unite_fit_column_keys(json::Object& descriptor, const json::Value& incoming);
// The same for a key already archived whose column keys hold every given one (the usual case from the
// second message on): appends the sample without a new descriptor. False when the full step is needed.
bool append_fit_field_sample(FitFieldArchive& archive, const std::string& key, std::span<const std::string> column_keys,
                             std::uint32_t message_index, const FitValue& value);
// The same for an entry already found (entries of the map stay in place as keys are added).
bool append_fit_field_sample(FitArchiveEntry& entry, std::span<const std::string> column_keys,
                             std::uint32_t message_index, const FitValue& value);

// Course over ground of the rows.
struct FitActivityRow {
  std::optional<double> source_course;
  std::map<std::string, float> values;
  double timestamp = 0;
  double lat = 0;
  double lon = 0;
  std::uint32_t message_index = 0;
  std::uint64_t segment = 0;
  // The bearing to the row after this one, when both have a position, worked out as the rows are read
  // (on the reading threads); `next_bearing_known` false when it was not, or the rows moved since.
  std::optional<double> next_bearing;
  bool next_bearing_known = false;

  bool has_position() const { return std::isfinite(lat) && std::isfinite(lon); }
};
// Sets the message course from a qualifying developer course field; fails on a second one.
Status check_fit_source_cog(const FitDecodedField& field, std::optional<double>& message_course);
struct FitCourseCounts {
  std::uint32_t source = 0;
  std::uint32_t derived = 0;
};
// Course from the positions for each time-sorted row (none where a row gets none); value maps not read.
// Bearings the rows know to their next row are taken as they are.
std::vector<std::optional<double>> derive_fit_courses(std::span<const FitActivityRow> rows);
// The registry patch of the "fit_cog_derived" flag column.
json::Value fit_cog_derived_patch();
// Fills "cog" and "fit_cog_derived" on the time-sorted rows; adds the flag column's patch when used.
FitCourseCounts fill_fit_course_over_ground(std::vector<FitActivityRow>& rows,
                                            std::map<std::string, json::Value>& patches);

// A large file is read in stretches run as parts on `executor`.
Result<CanonicalImportRecord> parse_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch,
                                        Executor& executor = sequential_executor());
// parse_fit finished into a saved log, its archive stored without reading the archive text again.
Result<NativeImportResult> import_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode,
                                      Executor& executor = sequential_executor());
// The same taking the file, which it frees once the archive no longer reads it.
Result<NativeImportResult> import_fit_owned(Bytes bytes, std::string_view file_name,
                                            std::optional<json::Value> metadata_patch,
                                            std::optional<std::string> payload_mode,
                                            Executor& executor = sequential_executor());

// One decoded field for display: names borrowed from the field, the description as compact JSON.
struct FitFieldSummary {
  std::string_view name;
  std::string_view units;
  bool has_developer_data_index = false;
  std::uint8_t developer_data_index = 0;
  std::uint8_t kind = 0;
  std::string description_json;
};
FitFieldSummary summarize_fit_field(const FitDecodedField& field);

}  // namespace bw::core
