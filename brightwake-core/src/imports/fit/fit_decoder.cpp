// FIT byte stream: headers and CRCs, definitions, data messages, profile decoding with components.
#include "fit_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/foundation/text.h"

namespace bw::core::fit {

namespace {

// Walks a FIT byte stream one object at a time and turns data messages into named, scaled fields.
// The decoder keeps definitions by local type, described developer fields, running sums and the
// last timestamp between calls, so objects must be read in stream order. `next` and `skim` share
// read_object, and `define` resolves a layout against the profile once for the messages under it.
// `decode` converts what `next` read and moves the sums on, while `carry_sums` makes the same
// moves for a skimmed message. Either must run before its local type is defined anew.
constexpr std::uint32_t kFitEpochOffsetSeconds = 631065600;  // 1989-12-31T00:00:00Z
constexpr std::uint16_t kFieldDescriptionMessage = 206;
constexpr std::uint8_t kTimestampField = 253;
constexpr std::uint8_t kByteBaseIndex = 13;
// Depths 0 to 4 expand and deeper ones stop, which bounds the recursion should components lead
// back to themselves. components_accumulate and expand_components share the limit, so a sum
// reachable by one is reachable by the other.
constexpr int kMaxComponentDepth = 4;

// `invalid` is the raw bit pattern of an absent value, zero-extended to 64 bits so that it
// compares directly with what read_element returns.
struct BaseType {
  std::uint8_t size;
  FitValueKind kind;
  std::uint64_t invalid;
  bool is_signed;
};

// Indexed by the low five bits of a base type byte, so the order is fixed. Code below also relies
// on single positions: 6 is uint32, 7 string, 8 and 9 the floats, 13 byte.
constexpr BaseType kBaseTypes[17] = {
    {1, FitValueKind::enumeration, 0xFF, false},
    {1, FitValueKind::sint8, 0x7F, true},
    {1, FitValueKind::uint8, 0xFF, false},
    {2, FitValueKind::sint16, 0x7FFF, true},
    {2, FitValueKind::uint16, 0xFFFF, false},
    {4, FitValueKind::sint32, 0x7FFFFFFF, true},
    {4, FitValueKind::uint32, 0xFFFFFFFF, false},
    {1, FitValueKind::string, 0x00, false},
    {4, FitValueKind::float32, 0xFFFFFFFF, false},
    {8, FitValueKind::float64, 0xFFFFFFFFFFFFFFFFull, false},
    {1, FitValueKind::uint8z, 0x00, false},
    {2, FitValueKind::uint16z, 0x0000, false},
    {4, FitValueKind::uint32z, 0x00000000, false},
    {1, FitValueKind::byte, 0xFF, false},
    {8, FitValueKind::sint64, 0x7FFFFFFFFFFFFFFFull, true},
    {8, FitValueKind::uint64, 0xFFFFFFFFFFFFFFFFull, false},
    {8, FitValueKind::uint64z, 0x0000000000000000ull, false},
};

// 0x84 gives 4, uint16. An index past the table falls back to plain bytes, so a field of an
// unknown type is still read and callers may index kBaseTypes unchecked.
std::uint8_t base_index(std::uint8_t base_type) {
  const std::uint8_t index = base_type & 0x1F;
  return index < 17 ? index : kByteBaseIndex;
}

// Builds the value from its most significant byte down: the bytes 34 12 give 0x1234 in little
// endian and 0x3412 in big endian.
std::uint64_t read_unsigned(const std::uint8_t* p, std::size_t size, bool big_endian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = big_endian ? p[i] : p[size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

// One element of a base type's size (1, 2, 4 or 8 bytes) in the message's byte order.
inline std::uint64_t read_element(const std::uint8_t* p, std::size_t size, bool big_endian) {
  // Bytes are swapped only when the message's order differs from the machine's. The copies through
  // memcpy are needed because payload fields may start at an unaligned address.
  const bool swap = big_endian == (std::endian::native == std::endian::little);
  switch (size) {
    case 1: return p[0];
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return swap ? __builtin_bswap16(v) : v;
    }
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return swap ? __builtin_bswap32(v) : v;
    }
    case 8: {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      return swap ? __builtin_bswap64(v) : v;
    }
    default: return read_unsigned(p, size, big_endian);
  }
}

std::uint16_t read_u16_le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Value setters for reused slots: each sets every member, keeping the room of the text and the items.
inline void set_scalar(FitValue& out, FitValueKind kind, std::uint64_t bits) {
  out.kind = kind;
  out.bits = bits;
  out.text.clear();
  out.items.clear();
}

void set_text(FitValue& out, std::string_view text) {
  out.kind = FitValueKind::string;
  out.bits = 0;
  out.text.assign(text);
  out.items.clear();
}

inline void set_element(FitValue& out, std::uint64_t raw, const BaseType& base) {
  if (raw == base.invalid) return set_scalar(out, FitValueKind::invalid, raw);
  if (base.is_signed && base.size < 8) {
    // Shifting up and arithmetically back extends the sign to 64 bits. A two-byte 0xFFFE is
    // shifted by 48 and comes out as -2; eight-byte values fill the word already.
    const unsigned shift = 64 - base.size * 8u;
    raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(raw << shift) >> shift);
  }
  set_scalar(out, base.kind, raw);
}

// A string runs to its first NUL; an empty one, or an array of nothing but invalid elements, is invalid.
void read_raw_value(FitValue& out, const std::uint8_t* p, std::size_t size, std::uint8_t index, bool big_endian) {
  if (index == 7) {
    std::size_t length = 0;
    while (length < size && p[length] != 0) ++length;
    if (length == 0) return set_scalar(out, FitValueKind::invalid, 0);
    std::string_view text(reinterpret_cast<const char*>(p), length);
    if (validate_utf8(text).ok()) return set_text(out, text);
    return set_text(out, decode_utf8_lossy(text));
  }
  // A size that is no multiple of the element's is read as single bytes: five bytes declared as
  // uint16 become five byte elements. Without this the division below would drop the last one.
  if (size % kBaseTypes[index].size != 0) index = kByteBaseIndex;
  const BaseType& base = kBaseTypes[index];
  const std::size_t count = size / base.size;
  if (count == 1) return set_element(out, read_element(p, base.size, big_endian), base);
  out.kind = FitValueKind::array;
  out.bits = 0;
  out.text.clear();
  out.items.resize(count);
  bool any_valid = false;
  for (std::size_t i = 0; i < count; ++i) {
    set_element(out.items[i], read_element(p + i * base.size, base.size, big_endian), base);
    any_valid = any_valid || out.items[i].kind != FitValueKind::invalid;
  }
  // Individual invalid elements keep their place in the array, so positions stay meaningful; the
  // whole collapses only when none is valid.
  if (!any_valid) set_scalar(out, FitValueKind::invalid, 0);
}

// A field's value as its definition lays it out.
inline void read_field(FitValue& out, const std::uint8_t* p, std::size_t size, std::uint8_t index, bool scalar,
                       bool big_endian) {
  // `scalar` was settled by `define`: the field holds exactly one element and is no string, so the
  // length and count checks can be skipped.
  if (!scalar) return read_raw_value(out, p, size, index, big_endian);
  const BaseType& base = kBaseTypes[index];
  set_element(out, read_element(p, base.size, big_endian), base);
}

// Enumerations, bytes and the z kinds count as integers here: their `bits` hold the number itself,
// which type names, timestamps and running sums work on.
bool is_integer_kind(FitValueKind kind) {
  return kind != FitValueKind::float32 && kind != FitValueKind::float64 && kind != FitValueKind::string &&
         kind != FitValueKind::array && kind != FitValueKind::invalid && kind != FitValueKind::timestamp;
}

// NaN and infinities count as no reading, so callers can compare the result or, after a range
// check, cast it.
std::optional<double> scalar_reading(const FitValue& v) {
  auto r = fit_value_as_f64(v);
  if (r && std::isfinite(*r)) return r;
  return std::nullopt;
}

inline void copy_value(FitValue& out, const FitValue& raw) {
  out.kind = raw.kind;
  out.bits = raw.bits;
  if (raw.text.empty()) out.text.clear();
  else out.text.assign(raw.text);
  if (raw.items.empty()) out.items.clear();
  else out.items = raw.items;
}

// Applies the profile's type, scale and offset to one raw element.
inline void convert_element(FitValue& out, const FitValue& raw, std::uint32_t type, double scale, double offset) {
  if (raw.kind == FitValueKind::invalid || raw.kind == FitValueKind::string) return copy_value(out, raw);
  if (is_integer_kind(raw.kind)) {
    // The bound keeps out negative values, whose sign extension sets the upper bits, and numbers
    // wider than the 32-bit seconds. Raw 1000 becomes 631066600 seconds since 1970, stored in
    // milliseconds.
    if (type == kFitTypeInstant && raw.bits <= 0xFFFFFFFFu) {
      const auto seconds = static_cast<std::int64_t>(raw.bits) + kFitEpochOffsetSeconds;
      return set_scalar(out, FitValueKind::timestamp, static_cast<std::uint64_t>(seconds * 1000));
    }
    // A number with a name in its type becomes that name as text, without scaling. One that has no
    // name falls through and stays a number.
    if (type != kFitTypePlain) {
      if (auto name = fit_type_value_name(type, raw.bits)) return set_text(out, *name);
    }
  }
  // With neutral scaling the raw kind and bits are kept, so integers stay exact; otherwise the
  // result is a float64. Raw 2600 with scale 5 and offset 500 gives 2600 / 5 - 500 = 20.
  if (scale == 1.0 && offset == 0.0) return copy_value(out, raw);
  const auto reading = fit_value_as_f64(raw);
  if (!reading) return copy_value(out, raw);
  set_scalar(out, FitValueKind::float64, std::bit_cast<std::uint64_t>(*reading / scale - offset));
}

// `out` and `raw` must be different objects: `out` is cleared and resized before the raw items are
// read.
void convert_value(FitValue& out, const FitValue& raw, std::uint32_t type, double scale, double offset) {
  if (raw.kind != FitValueKind::array) return convert_element(out, raw, type, scale, offset);
  out.kind = FitValueKind::array;
  out.bits = 0;
  out.text.clear();
  out.items.resize(raw.items.size());
  for (std::size_t i = 0; i < raw.items.size(); ++i) convert_element(out.items[i], raw.items[i], type, scale, offset);
}

// "unknown_field_<n>" by field number: the decoded name of a field the profile does not know.
const std::array<std::string, 256>& unknown_field_names() {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> out;
    for (std::size_t n = 0; n < out.size(); ++n) out[n] = "unknown_field_" + std::to_string(n);
    return out;
  }();
  return names;
}

// The profile field each component of the tables writes to, by component index: components name their
// target by number within the message that owns them.
const std::vector<const FitProfileField*>& component_targets() {
  // Built once, on first use. The list runs parallel to the components table, so a component is
  // looked up by its place in the whole table, not in its field's own list. An entry stays null
  // when the message has no field with the target's number.
  static const std::vector<const FitProfileField*> targets = [] {
    const FitProfileTables& tables = fit_profile_tables();
    std::vector<const FitProfileField*> out(tables.components.size(), nullptr);
    for (const FitProfileMessage& message : tables.messages) {
      const auto resolve = [&](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t k = first; k < first + count; ++k) {
          out[k] = find_fit_profile_field(message, tables.components[k].target);
        }
      };
      for (const FitProfileField& field : tables.fields.subspan(message.field_first, message.field_count)) {
        resolve(field.component_first, field.component_count);
        for (const FitProfileSubfield& s : tables.subfields.subspan(field.subfield_first, field.subfield_count)) {
          resolve(s.component_first, s.component_count);
        }
      }
    }
    return out;
  }();
  return targets;
}

// Whether a list of components, or what their targets expand to, adds to a running sum.
bool components_accumulate(std::uint32_t first, std::uint32_t count, int depth) {
  if (depth > kMaxComponentDepth) return false;
  const auto components = fit_profile_tables().components.subspan(first, count);
  const std::vector<const FitProfileField*>& targets = component_targets();
  for (std::uint32_t k = 0; k < count; ++k) {
    if (components[k].accumulate) return true;
    const FitProfileField* target = targets[first + k];
    if (target && components_accumulate(target->component_first, target->component_count, depth + 1)) return true;
  }
  return false;
}

// Subfields are all considered, because which one is in force depends on values that a definition
// does not hold. The answer may thus be yes for a message that ends up changing no sum.
bool field_changes_sums(const FitProfileField& field) {
  if (field.accumulate || components_accumulate(field.component_first, field.component_count, 0)) return true;
  for (const FitProfileSubfield& s : fit_profile_tables().subfields.subspan(field.subfield_first, field.subfield_count)) {
    if (components_accumulate(s.component_first, s.component_count, 0)) return true;
  }
  return false;
}

// The subfield of `field` in force in a message: the first whose reference field holds one of its
// values. The message has `count` fields; `number(j)` and `value(j)` give field j's number and value.
template <typename Number, typename Value>
const FitProfileSubfield* subfield_in_force(const FitProfileField& field, std::size_t count, const Number& number,
                                            const Value& value) {
  const FitProfileTables& tables = fit_profile_tables();
  // Subfields are tried in table order and the first match wins, even if a later one would match
  // too. The comparison uses unconverted values, as a converted reference field may already be a
  // name. Null means that the field's own entry applies.
  for (const FitProfileSubfield& s : tables.subfields.subspan(field.subfield_first, field.subfield_count)) {
    for (const FitProfileSubfieldMap& m : tables.subfield_maps.subspan(s.map_first, s.map_count)) {
      for (std::size_t j = 0; j < count; ++j) {
        if (number(j) != m.ref_field) continue;
        const auto reading = scalar_reading(value(j));
        if (reading && *reading == static_cast<double>(m.ref_value)) return &s;
      }
    }
  }
  return nullptr;
}

// Bits of the raw elements, least significant first, element after element; read in place.
class BitReader {
 public:
  // Keeps a reference to the raw value, which must outlive the reader and stay unchanged. A scalar
  // counts as one element.
  BitReader(const FitValue& raw, unsigned element_bits)
      : raw_(raw), count_(raw.kind == FitValueKind::array ? raw.items.size() : 1), element_bits_(element_bits) {}
  std::size_t available() const { return count_ * element_bits_ - position_; }
  // `available()` must be checked first, since nothing here stops a read past the last element.
  // With 8-bit elements 0x34 and 0x12, a read of 12 bits takes 0x34 and then the low four bits of
  // 0x12, giving 0x234; the next 4 bits give 1.
  std::uint64_t read(unsigned bits) {
    std::uint64_t out = 0;
    // As many bits at once as the current element holds.
    for (unsigned done = 0; done < bits;) {
      const std::size_t index = position_ / element_bits_;
      const auto offset = static_cast<unsigned>(position_ % element_bits_);
      const unsigned take = std::min(bits - done, element_bits_ - offset);
      const std::uint64_t element = raw_.kind == FitValueKind::array ? raw_.items[index].bits : raw_.bits;
      // A shift by 64 is undefined, so a full-width take gets its mask separately. The test on
      // `done` below guards the other shift in the same way.
      const std::uint64_t mask = take >= 64 ? ~0ull : (1ull << take) - 1;
      if (done < 64) out |= ((element >> offset) & mask) << done;
      done += take;
      position_ += take;
    }
    return out;
  }

 private:
  const FitValue& raw_;
  std::size_t count_;
  unsigned element_bits_;
  std::size_t position_ = 0;
};

// The next slot of the message with every member but the value set, so nothing of the message before
// stays; the caller sets the value. `source` is the profile entry the name and units come from, if any.
inline FitDecodedField& add_decoded_field(FitDecodedMessage& message, const void* source, std::string_view name,
                                   std::uint8_t number, std::optional<std::uint8_t> developer_index,
                                   std::string_view units) {
  const std::size_t slot = message.fields.size();
  FitDecodedField& out = message.fields.add();
  if (message.named_from.size() <= slot) message.named_from.resize(slot + 1, nullptr);
  // Keeps the source of the slot's current text. Comparing one pointer then replaces two string
  // comparisons when messages of the same layout follow each other.
  const void*& named_from = message.named_from[slot];
  // A slot nearly always held the same field in the message before: copied only if new.
  if (!source || named_from != source) {
    if (out.name != name) out.name.assign(name);
    if (out.units != units) out.units.assign(units);
    // A null source is stored as well. Otherwise a slot overwritten by a developer field would
    // still claim its old profile entry, and the next message would keep the wrong name.
    named_from = source;
  }
  out.number = number;
  out.developer_index = developer_index;
  return out;
}

}  // namespace

// A message number the profile does not know is spelled out, so 65280 gives "Value(65280)".
std::string fit_message_kind(std::uint16_t global) {
  if (const FitProfileMessage* profile = find_fit_profile_message(global)) return std::string(profile->kind);
  return "Value(" + std::to_string(global) + ")";
}

namespace {
bool is_record_profile(const FitProfileMessage* profile) {
  return profile != nullptr && std::string_view(profile->kind) == "Record";
}
}  // namespace

bool fit_message_is_record(std::uint16_t global) { return is_record_profile(find_fit_profile_message(global)); }

// The FIT CRC eight bytes at a time: table k holds each byte's step followed by k zero bytes, built from
// the nibble form of the format's description (the file CRC runs over every byte of the file).
using FitCrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

// Table 0 holds the ordinary step for one byte, low nibble first and then high. Being constexpr,
// the tables can be built at compile time.
constexpr FitCrcTables fit_crc16_tables() {
  constexpr std::uint16_t kNibbles[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                          0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  FitCrcTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t crc = 0;
    std::uint16_t tmp = kNibbles[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kNibbles[byte & 0xF]);
    tmp = kNibbles[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kNibbles[(byte >> 4) & 0xF]);
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::uint16_t before = tables[k - 1][byte];
      // Feeds one more zero byte into the previous table's result, which is the plain byte step
      // with a data byte of zero.
      tables[k][byte] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
    }
  }
  return tables;
}

// `crc` is the value to continue from, so a checksum can be taken in parts: the result for the
// first part goes in with the second.
std::uint16_t fit_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  static constexpr FitCrcTables kTables = fit_crc16_tables();
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    // The first byte has seven more behind it in the block and so uses table 7, the last uses
    // table 0. The 16 bits carried in only touch the first two bytes, which is why the other six
    // index their tables directly.
    crc = static_cast<std::uint16_t>(kTables[7][(p[0] ^ crc) & 0xFF] ^ kTables[6][(p[1] ^ (crc >> 8)) & 0xFF] ^
                                     kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                     kTables[1][p[6]] ^ kTables[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF]);
  return crc;
}

// Position in the stream is left alone: in_file_ and data_end_ keep their values. Reading does not
// call this, so definitions, developer fields, sums and the last timestamp outlast a file's CRC
// until the caller resets them.
void FitDecoder::reset() {
  for (Definition& definition : definitions_) definition.present = false;
  developer_fields_.clear();
  accumulators_.clear();
  last_timestamp_.reset();
}

// Reads a definition message (its record header at `start`) into its local type's slot and resolves its
// fields against the profile once, for every data message that follows under it.
Status FitDecoder::define(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t& pos) {
  const std::uint8_t header = bytes[start];
  const std::size_t end = data_end_;
  // Tests `at` first, so the subtraction cannot wrap. The limit is the end of the file's data, not
  // of the buffer, which keeps a definition from running into the CRC.
  auto need = [&](std::size_t at, std::size_t n) { return at <= end && end - at >= n; };
  // Checked whole before the slot is touched: a truncated definition leaves the one in force.
  if (!need(pos, 5)) return fail(std::string("definition message is truncated"));
  const std::size_t field_count = bytes[pos + 4];
  std::size_t after = pos + 5;
  if (!need(after, field_count * 3)) return fail(std::string("definition message is truncated"));
  after += field_count * 3;
  std::size_t developer_count = 0;
  if (header & 0x20) {
    if (!need(after, 1)) return fail(std::string("definition message is truncated"));
    developer_count = bytes[after++];
    if (!need(after, developer_count * 3)) return fail(std::string("definition message is truncated"));
    after += developer_count * 3;
  }
  Definition& d = definitions_[header & 0x0F];
  d.present = true;
  // From `pos` the fixed part holds a reserved byte, the byte order, the two-byte message number
  // and the field count. The order must be known before the number can be read.
  d.big_endian = bytes[pos + 1] == 1;
  d.global = static_cast<std::uint16_t>(read_unsigned(bytes.data() + pos + 2, 2, d.big_endian));
  d.profile = find_fit_profile_message(d.global);
  d.kind = fit_message_kind(d.global);
  d.is_record = is_record_profile(d.profile);
  d.is_event = d.profile && d.kind == "Event";
  d.has_timestamp = false;
  d.accumulates = false;
  d.fields.clear();
  d.developer_fields.clear();
  d.timestamp_fields.clear();
  d.sum_fields.clear();
  std::size_t offset = 0;
  pos += 5;
  for (std::size_t i = 0; i < field_count; ++i, pos += 3) {
    const std::uint8_t number = bytes[pos], size = bytes[pos + 1];
    // Fields of size zero get no plan and therefore no raw field. read_object walks the same list,
    // so plan i and raw field i belong together, which `decode` relies on.
    if (size > 0) {
      FieldPlan& f = d.fields.emplace_back();
      f.offset = static_cast<std::uint32_t>(offset);
      f.number = number;
      f.size = size;
      f.base_index = base_index(bytes[pos + 2]);
      // Settles the fallback to bytes once per definition, so the plan's base type always divides
      // its size unless it is a string.
      if (f.base_index != 7 && size % kBaseTypes[f.base_index].size != 0) f.base_index = kByteBaseIndex;
      f.scalar = f.base_index != 7 && f.size == kBaseTypes[f.base_index].size;
      f.profile = d.profile ? find_fit_profile_field(*d.profile, number) : nullptr;
      if (f.profile) {
        f.named_from = f.profile;
        f.name = f.profile->name;
        f.units = f.profile->units;
      } else {
        const std::string& name = unknown_field_names()[number];
        f.named_from = &name;
        f.name = name;
        f.units = {};
      }
      const auto position = static_cast<std::uint32_t>(d.fields.size() - 1);
      // Only a single uint32 can move the decoder's clock; `skim` reads just these positions. The
      // flag has_timestamp below is wider and is set for field 253 of whatever type.
      if (number == kTimestampField && f.scalar && kBaseTypes[f.base_index].kind == FitValueKind::uint32) {
        d.timestamp_fields.push_back(position);
      }
      // Collected in field order, the order in which `carry_sums` must replay them to reach the
      // same totals as `decode`.
      if (f.profile && field_changes_sums(*f.profile)) d.sum_fields.push_back(position);
      d.has_timestamp = d.has_timestamp || number == kTimestampField;
      d.accumulates = d.accumulates || (f.profile && f.profile->accumulate);
    }
    offset += size;
  }
  if (header & 0x20) {
    ++pos;
    for (std::size_t i = 0; i < developer_count; ++i, pos += 3) {
      const std::uint8_t size = bytes[pos + 1];
      // The third byte is the developer index, not a base type. The type comes from the field
      // description message, looked up when data is read.
      if (size > 0) d.developer_fields.push_back({static_cast<std::uint32_t>(offset), bytes[pos], size, bytes[pos + 2]});
      offset += size;
    }
  }
  // Payload length of a data message under this definition, developer fields included. read_object
  // checks it once, so single fields need no bounds check of their own.
  d.size = offset;
  return {};
}

// `pos` must lie inside `bytes`, as the byte there is read unchecked. On success it moves just
// past the object, whose `bytes` point into the caller's buffer and live only as long as that
// does.
Status FitDecoder::next(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object) {
  return read_object<false>(bytes, pos, object);
}

// Moves the clock and the definitions on as `next` does but leaves the field lists empty, except
// for field descriptions, which are read in full. Running sums stay put until carry_sums is called
// for the message.
Status FitDecoder::skim(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object) {
  return read_object<true>(bytes, pos, object);
}

template <bool kSkim>
Status FitDecoder::read_object(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object) {
  const std::size_t start = pos;
  const std::size_t size = bytes.size();
  object.kind = FitObjectKind::file_header;
  object.bytes = {};
  object.global = 0;
  object.local = 0;
  object.fields.clear();
  object.developer_fields.clear();
  object.header_timestamp.reset();
  // Outside a file the next byte must start a header, so files laid end to end are read one after
  // another by the same loop of calls.
  if (!in_file_) {
    const std::size_t header_size = bytes[pos];
    if (header_size < 12) return fail("file header size " + std::to_string(header_size) + " is too small");
    if (size - pos < header_size) return fail(std::string("file header is truncated"));
    const std::uint8_t* h = bytes.data() + pos;
    if (h[8] != '.' || h[9] != 'F' || h[10] != 'I' || h[11] != 'T') {
      return fail(std::string("file header lacks the .FIT signature"));
    }
    if (header_size >= 14) {
      const std::uint16_t stored = read_u16_le(h + 12);
      // A stored checksum of zero means that none was computed, which the format allows, so it is
      // accepted.
      if (stored != 0 && stored != fit_crc16(bytes.subspan(pos, 12))) return fail(std::string("file header CRC mismatch"));
    }
    const std::size_t data_size = read_unsigned(h + 4, 4, false);
    // The header was checked to fit, so the subtraction cannot wrap. The two extra bytes are the
    // CRC behind the data, which the step at data_end_ returns without another check.
    if (size - pos - header_size < data_size + 2) {
      return fail("file is truncated: the header announces " + std::to_string(data_size) + " data bytes and a CRC, " +
                  std::to_string(size - pos - header_size) + " bytes remain");
    }
    data_end_ = pos + header_size + data_size;
    // Runs over header and data before any message is handed out. `skim` leaves it out and so
    // reports no mismatch.
    if constexpr (!kSkim) {
      const std::uint16_t stored = read_u16_le(bytes.data() + data_end_);
      if (stored != fit_crc16(bytes.subspan(pos, data_end_ - pos))) return fail(std::string("file CRC mismatch"));
    }
    in_file_ = true;
    pos += header_size;
    object.kind = FitObjectKind::file_header;
    object.bytes = bytes.subspan(start, pos - start);
    return {};
  }
  if (pos == data_end_) {
    in_file_ = false;
    pos += 2;
    object.kind = FitObjectKind::crc;
    object.bytes = bytes.subspan(start, 2);
    return {};
  }
  const std::uint8_t header = bytes[pos++];
  // Bit 0x80 is tested first because with it set 0x40 belongs to the local type. 0xC5, for
  // example, is a data message of local type 2 with time offset 5.
  if ((header & 0x80) == 0 && (header & 0x40) != 0) {
    if (auto defined = define(bytes, start, pos); !defined.ok()) return defined;
    object.kind = FitObjectKind::definition;
    object.local = header & 0x0F;
    object.global = definitions_[object.local].global;
    object.bytes = bytes.subspan(start, pos - start);
    return {};
  }
  object.kind = FitObjectKind::data;
  if (header & 0x80) {
    object.local = (header >> 5) & 0x03;
    if (last_timestamp_) {
      const std::uint32_t offset = header & 0x1F;
      // The offset replaces the low five bits of the last timestamp, and an offset below them
      // means that the 32-second counter rolled over. After 1022, whose low bits are 30, an offset
      // of 2 gives 992 + 2 = 994, then 1026. With no earlier timestamp the message gets none.
      std::uint32_t ts = (*last_timestamp_ & ~0x1Fu) + offset;
      if (offset < (*last_timestamp_ & 0x1Fu)) ts += 0x20;
      object.header_timestamp = ts;
      last_timestamp_ = ts;
    }
  } else {
    object.local = header & 0x0F;
  }
  const Definition& definition = definitions_[object.local];
  if (!definition.present) {
    return fail("data message refers to local message type " + std::to_string(object.local) + " without a definition");
  }
  object.global = definition.global;
  // `pos` is at most data_end_ here, since the header byte was taken from before it, so the
  // difference does not wrap.
  if (data_end_ - pos < definition.size) return fail(std::string("data message is truncated"));
  const std::uint8_t* payload = bytes.data() + pos;
  if (kSkim && object.global != kFieldDescriptionMessage) {
    for (const std::uint32_t i : definition.timestamp_fields) {
      const std::uint64_t seconds = read_element(payload + definition.fields[i].offset, 4, definition.big_endian);
      // An invalid timestamp leaves the last one in force. The full reading below does the same,
      // as an invalid value loses its uint32 kind.
      if (seconds != kBaseTypes[6].invalid) last_timestamp_ = static_cast<std::uint32_t>(seconds);
    }
    pos += definition.size;
    object.bytes = bytes.subspan(start, pos - start);
    return {};
  }
  for (const FieldPlan& f : definition.fields) {
    FitRawField& raw = object.fields.add();
    raw.number = f.number;
    raw.base_type = f.base_index;
    read_field(raw.value, payload + f.offset, f.size, f.base_index, f.scalar, definition.big_endian);
    if (f.number == kTimestampField && raw.value.kind == FitValueKind::uint32) {
      last_timestamp_ = static_cast<std::uint32_t>(raw.value.bits);
    }
  }
  for (const DeveloperFieldPlan& f : definition.developer_fields) {
    // Described by a field description that may come after the definition: looked up per message.
    auto described = developer_fields_.find(static_cast<std::uint16_t>(f.developer_index << 8 | f.number));
    // A developer field without a description is kept as raw bytes, so the object still carries
    // it; `decode` leaves it out.
    const std::uint8_t index =
        described != developer_fields_.end() ? base_index(described->second.base_type) : kByteBaseIndex;
    FitRawDeveloperField& raw = object.developer_fields.add();
    raw.developer_index = f.developer_index;
    raw.number = f.number;
    read_raw_value(raw.value, payload + f.offset, f.size, index, definition.big_endian);
  }
  pos += definition.size;
  if (object.global == kFieldDescriptionMessage) remember_developer_field(object);
  object.bytes = bytes.subspan(start, pos - start);
  return {};
}

// A later description of the same index and number replaces the earlier one. One lacking either
// key is dropped, as data messages could not refer to it.
void FitDecoder::remember_developer_field(const FitObject& data) {
  std::optional<std::uint8_t> developer_index, number;
  DeveloperField field;
  for (const FitRawField& f : data.fields) {
    // Indexes, numbers and base types are single bytes; a wider declared field must not wrap into one.
    auto reading = scalar_reading(f.value);
    // 256 would become 0 in the cast below and describe some other field; it counts as absent
    // instead.
    const bool byte_sized = reading && *reading >= 0 && *reading <= 255;
    if (f.number <= 2 && !byte_sized) reading.reset();
    switch (f.number) {
      case 0: if (reading) developer_index = static_cast<std::uint8_t>(*reading); break;
      case 1: if (reading) number = static_cast<std::uint8_t>(*reading); break;
      case 2: if (reading) field.base_type = static_cast<std::uint8_t>(*reading); break;
      case 3: if (f.value.kind == FitValueKind::string) field.name = f.value.text; break;
      // convert_element divides by the scale, so zero is ignored and `decode` falls back to 1.
      case 6: if (reading && *reading != 0) field.scale = *reading; break;
      case 7: if (reading) field.offset = reading; break;
      case 8: if (f.value.kind == FitValueKind::string) field.units = f.value.text; break;
      default: break;
    }
  }
  if (!developer_index || !number) return;
  developer_fields_[static_cast<std::uint16_t>(*developer_index << 8 | *number)] = std::move(field);
}

// The running sum of a field, started at `value` when the field has none yet. Few fields of a file
// accumulate: a short list searched in order.
FitDecoder::Accumulator& FitDecoder::accumulator(std::uint32_t key, std::uint64_t value) {
  for (Accumulator& a : accumulators_) {
    if (a.key == key) return a;
  }
  // A new entry has `last` equal to its start value, so the first `accumulate` adds nothing and
  // returns the value itself. The list may move when it grows: use the returned reference before
  // the next call.
  return accumulators_.emplace_back(Accumulator{key, value, value});
}

std::uint64_t FitDecoder::accumulate(std::uint16_t global, std::uint8_t field, std::uint64_t value, std::uint8_t bits) {
  Accumulator& a = accumulator(static_cast<std::uint32_t>(global) << 8 | field, value);
  const std::uint64_t mask = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
  // The masked difference counts forward through a rollover of the narrow counter. With 8 bits, a
  // last value of 250 and a new one of 4, the step is (4 - 250) & 0xFF = 10. A value that falls
  // back is therefore taken as a rollover too.
  a.total += (value - a.last) & mask;
  a.last = value;
  return a.total;
}

// Splits a raw value into bit fields and writes one to the message for each component's target,
// recursing where a target has components itself. With `out` null the same path runs for its
// effect on the running sums alone. `raw` must be the unconverted value, as scaling or naming
// would destroy the bits.
void FitDecoder::expand_components(const FitProfileMessage& message, std::uint32_t component_first,
                                   std::uint32_t component_count, const FitValue& raw, int depth,
                                   FitDecodedMessage* out) {
  if (component_count == 0 || raw.kind == FitValueKind::invalid || depth > kMaxComponentDepth) return;
  if (raw.kind == FitValueKind::string || raw.kind == FitValueKind::float32 || raw.kind == FitValueKind::float64) return;
  unsigned element_bits = 8;
  const FitValue& sample = raw.kind == FitValueKind::array ? raw.items.front() : raw;
  switch (sample.kind) {
    case FitValueKind::sint16: case FitValueKind::uint16: case FitValueKind::uint16z: element_bits = 16; break;
    case FitValueKind::sint32: case FitValueKind::uint32: case FitValueKind::uint32z: element_bits = 32; break;
    case FitValueKind::sint64: case FitValueKind::uint64: case FitValueKind::uint64z: element_bits = 64; break;
    default: break;
  }
  if (raw.kind == FitValueKind::array) {
    // An invalid element lost its kind; the first valid one tells the width.
    for (const FitValue& item : raw.items) {
      if (item.kind == FitValueKind::invalid) continue;
      switch (item.kind) {
        case FitValueKind::sint16: case FitValueKind::uint16: case FitValueKind::uint16z: element_bits = 16; break;
        case FitValueKind::sint32: case FitValueKind::uint32: case FitValueKind::uint32z: element_bits = 32; break;
        default: break;
      }
      break;
    }
  }
  BitReader reader(raw, element_bits);
  const auto components = fit_profile_tables().components.subspan(component_first, component_count);
  const std::vector<const FitProfileField*>& targets = component_targets();
  int open_target = -1;  // the target of the field last appended here
  for (std::uint32_t k = 0; k < component_count; ++k) {
    const FitProfileComponent& c = components[k];
    // Too few bits left ends the expansion, so a short value fills only its leading components.
    if (reader.available() < c.bits) break;
    // Bits are consumed before the target is looked at; a component without a known target must
    // still move the reader on, or those after it would read the wrong bits.
    std::uint64_t v = reader.read(c.bits);
    const FitProfileField* target = targets[component_first + k];
    if (!target) continue;
    // Must come before the early exit for a null `out`, since the sum has to move even when no
    // field is written.
    if (c.accumulate) v = accumulate(message.number, c.target, v, c.bits);
    // A second component of the same target makes the field the list of them, which expands no further.
    const bool listed = open_target == c.target;
    // Only a target that expands in turn needs the value when nothing is written.
    if (!out && target->component_count == 0) {
      open_target = c.target;
      continue;
    }
    const double value = static_cast<double>(v) / c.scale - c.offset;
    const std::uint8_t target_index = base_index(target->base_type);
    const BaseType& target_base = kBaseTypes[target_index];
    // Undoes the target's own scaling to find the raw number it would have held. A value of 20 for
    // a target with scale 5 and offset 500 gives (20 + 500) * 5 = 2600.
    const double target_raw = (value + target->offset) * target->scale;
    std::optional<std::uint64_t> integer_raw;
    // Only a whole number from 0 to below 2^64 can be cast; outside that range the conversion is
    // undefined. Anything else, such as 20.5, has no raw form and cannot expand further.
    if (target_raw >= 0 && target_raw < 18446744073709551616.0 && target_raw == std::floor(target_raw)) {
      integer_raw = static_cast<std::uint64_t>(target_raw);
    }
    // Three outcomes: the target's invalid pattern becomes invalid, an unscaled integer goes
    // through the target's type and may turn into a name or a time, and everything else is stored
    // as a float64.
    const auto write = [&](FitValue& element) {
      if (integer_raw && *integer_raw == target_base.invalid) {
        set_scalar(element, FitValueKind::invalid, 0);
      } else if (c.scale == 1.0 && c.offset == 0.0 && target->scale == 1.0 && target->offset == 0.0 && integer_raw &&
                 target_index != 7 && target_index != 8 && target_index != 9) {
        convert_element(element, FitValue::integer(target_base.kind, *integer_raw), target->type, 1.0, 0.0);
      } else {
        set_scalar(element, FitValueKind::float64, std::bit_cast<std::uint64_t>(value));
      }
    };
    if (!out) {
      // Nothing written.
    } else if (listed) {
      FitValue& present = out->fields.back().value;
      // The second value turns the scalar into a list holding the first; later ones are appended.
      // back() is the right field because open_target is cleared whenever nested components may
      // have added others.
      if (present.kind != FitValueKind::array) {
        FitValue first = std::move(present);
        present = FitValue{};
        present.kind = FitValueKind::array;
        present.items.push_back(std::move(first));
      }
      write(present.items.emplace_back());
    } else {
      write(add_decoded_field(*out, target, target->name, target->number, std::nullopt, target->units).value);
    }
    open_target = c.target;
    if (target->component_count > 0 && integer_raw && !listed) {
      const FitValue nested = FitValue::integer(target_base.kind, *integer_raw);
      expand_components(message, target->component_first, target->component_count, nested, depth + 1, out);
      open_target = -1;
    }
  }
}

// The part of `decode` that moves running sums on, in the same order: the fields that accumulate restart
// first, then the components expand field after field. Read from the message's bytes, as `skim` leaves
// its lists empty.
void FitDecoder::carry_sums(const FitObject& data) {
  const Definition& d = definitions_[data.local];
  if (d.sum_fields.empty()) return;
  // `data.bytes` starts with the one-byte record header, while plan offsets count from the first
  // field.
  const std::uint8_t* payload = data.bytes.data() + 1;  // past the record header
  // Returns the shared sum_value_, so a reference lasts only until the next call.
  const auto value_of = [&](std::uint32_t i) -> const FitValue& {
    const FieldPlan& f = d.fields[i];
    read_field(sum_value_, payload + f.offset, f.size, f.base_index, f.scalar, d.big_endian);
    return sum_value_;
  };
  for (const std::uint32_t i : d.sum_fields) {
    // Restarts finish for the whole message before any component adds. In one joint loop a
    // component could add to a sum that a later field then overwrites.
    if (!d.fields[i].profile->accumulate) continue;
    const FitValue& value = value_of(i);
    if (!is_integer_kind(value.kind)) continue;
    Accumulator& a = accumulator(static_cast<std::uint32_t>(d.global) << 8 | d.fields[i].number, value.bits);
    a.last = a.total = value.bits;
  }
  for (const std::uint32_t i : d.sum_fields) {
    const FitProfileField* field = d.fields[i].profile;
    std::uint32_t component_first = field->component_first, component_count = field->component_count;
    const auto number = [&](std::size_t j) { return d.fields[j].number; };
    const auto value = [&](std::size_t j) -> const FitValue& { return value_of(static_cast<std::uint32_t>(j)); };
    if (const FitProfileSubfield* s = subfield_in_force(*field, d.fields.size(), number, value)) {
      component_first = s->component_first;
      component_count = s->component_count;
    }
    // value_of(i) is called again here because the subfield search may have left another field in
    // sum_value_.
    if (component_count > 0) expand_components(*d.profile, component_first, component_count, value_of(i), 0, nullptr);
  }
}

// The live list is in order of first use. Sorting a copy by key lets two decoders be compared even
// if their sums began in a different order.
std::vector<FitDecoder::RunningSum> FitDecoder::running_sums() const {
  std::vector<RunningSum> sums = accumulators_;
  std::sort(sums.begin(), sums.end(), [](const RunningSum& a, const RunningSum& b) { return a.key < b.key; });
  return sums;
}

// Needs an object read by `next`: a skimmed one has no field lists. The definition must still be
// the one it was read under, since plans and raw fields are matched by position. `message` may be
// reused, as its kind, flags and field list are set anew.
Status FitDecoder::decode(const FitObject& data, FitDecodedMessage& message) {
  const Definition& d = definitions_[data.local];
  message.kind.assign(d.kind);
  message.is_record = d.is_record;
  message.is_event = d.is_event;
  message.fields.clear();
  // A field that accumulates restarts its running sum from its own value before any component adds.
  if (d.accumulates) {
    for (std::size_t i = 0; i < data.fields.size(); ++i) {
      const FitProfileField* field = d.fields[i].profile;
      const FitValue& value = data.fields[i].value;
      if (!field || !field->accumulate || !is_integer_kind(value.kind)) continue;
      Accumulator& a = accumulator(static_cast<std::uint32_t>(data.global) << 8 | data.fields[i].number, value.bits);
      a.last = a.total = value.bits;
    }
  }
  // The fields themselves, then what their components expand to, in field order.
  expansions_.clear();
  for (std::size_t i = 0; i < data.fields.size(); ++i) {
    const FitRawField& f = data.fields[i];
    const FieldPlan& plan = d.fields[i];
    const FitProfileField* field = plan.profile;
    if (!field) {
      copy_value(add_decoded_field(message, plan.named_from, plan.name, f.number, std::nullopt, "").value, f.value);
      continue;
    }
    const void* source = plan.named_from;
    std::string_view name = plan.name, units = plan.units;
    double scale = field->scale, offset = field->offset;
    std::uint32_t type = field->type;
    std::uint32_t component_first = field->component_first, component_count = field->component_count;
    const auto number = [&](std::size_t j) { return data.fields[j].number; };
    const auto value = [&](std::size_t j) -> const FitValue& { return data.fields[j].value; };
    // A subfield in force replaces name, units, scaling, type and components together, while the
    // field number stays. Reference fields are looked up in the raw list, so it does not matter
    // whether they come before or after this one.
    if (const FitProfileSubfield* s = subfield_in_force(*field, data.fields.size(), number, value)) {
      source = s;
      name = s->name;
      units = s->units;
      scale = s->scale;
      offset = s->offset;
      type = s->type;
      component_first = s->component_first;
      component_count = s->component_count;
    }
    FitDecodedField& out = add_decoded_field(message, source, name, f.number, std::nullopt, units);
    convert_value(out.value, f.value, type, scale, offset);
    // Held back until the message's own fields are written, so expanded ones follow them and the
    // output order does not depend on where a field with components stands.
    if (component_count > 0) expansions_.push_back({static_cast<std::uint32_t>(i), component_first, component_count});
  }
  for (const Expansion& e : expansions_) {
    expand_components(*d.profile, e.first, e.count, data.fields[e.field].value, 0, &message);
  }
  // The time from a compressed header is added only if the definition has no field 253. Where it
  // has one, even an invalid value is left as the message's timestamp.
  if (data.header_timestamp && !d.has_timestamp) {
    const auto seconds = static_cast<std::int64_t>(*data.header_timestamp) + kFitEpochOffsetSeconds;
    add_decoded_field(message, nullptr, "timestamp", kTimestampField, std::nullopt, "s").value =
        FitValue::instant_ms(seconds * 1000);
  }
  for (const FitRawDeveloperField& f : data.developer_fields) {
    auto described = developer_fields_.find(static_cast<std::uint16_t>(f.developer_index << 8 | f.number));
    if (described == developer_fields_.end()) continue;
    const DeveloperField& dev = described->second;
    // The null source forces a comparison of name and units, because a description can change
    // during the stream while a profile entry does not.
    FitDecodedField& out = add_decoded_field(message, nullptr, dev.name, f.number, f.developer_index, dev.units);
    convert_value(out.value, f.value, kFitTypePlain, dev.scale.value_or(1.0), dev.offset.value_or(0.0));
  }
  return {};
}

}  // namespace bw::core::fit
