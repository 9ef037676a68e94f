// FIT byte stream: headers and CRCs, definitions, data messages, profile decoding with components.
#include "fit_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/foundation/text.h"

namespace bw::core::fit {

namespace {

constexpr std::uint32_t kFitEpochOffsetSeconds = 631065600;  // 1989-12-31T00:00:00Z
constexpr std::uint16_t kFieldDescriptionMessage = 206;
constexpr std::uint8_t kTimestampField = 253;
constexpr std::uint8_t kByteBaseIndex = 13;
constexpr int kMaxComponentDepth = 4;

struct BaseType {
  std::uint8_t size;
  FitValueKind kind;
  std::uint64_t invalid;
  bool is_signed;
};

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

std::uint8_t base_index(std::uint8_t base_type) {
  const std::uint8_t index = base_type & 0x1F;
  return index < 17 ? index : kByteBaseIndex;
}

std::uint64_t read_unsigned(const std::uint8_t* p, std::size_t size, bool big_endian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = big_endian ? p[i] : p[size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

std::uint16_t read_u16_le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

FitValue element_value(std::uint64_t raw, const BaseType& base) {
  if (raw == base.invalid) return FitValue::integer(FitValueKind::invalid, raw);
  if (base.is_signed && base.size < 8) {
    const unsigned shift = 64 - base.size * 8u;
    raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(raw << shift) >> shift);
  }
  return FitValue::integer(base.kind, raw);
}

FitValue read_raw_value(const std::uint8_t* p, std::size_t size, std::uint8_t& index, bool big_endian) {
  if (index == 7) {
    std::size_t length = 0;
    while (length < size && p[length] != 0) ++length;
    if (length == 0) return FitValue{};
    std::string_view text(reinterpret_cast<const char*>(p), length);
    if (validate_utf8(text).ok()) return FitValue::string_value(std::string(text));
    return FitValue::string_value(decode_utf8_lossy(text));
  }
  if (size % kBaseTypes[index].size != 0) index = kByteBaseIndex;
  const BaseType& base = kBaseTypes[index];
  const std::size_t count = size / base.size;
  if (count == 1) return element_value(read_unsigned(p, base.size, big_endian), base);
  FitValue array;
  array.kind = FitValueKind::array;
  array.items.reserve(count);
  bool any_valid = false;
  for (std::size_t i = 0; i < count; ++i) {
    array.items.push_back(element_value(read_unsigned(p + i * base.size, base.size, big_endian), base));
    any_valid = any_valid || array.items.back().kind != FitValueKind::invalid;
  }
  if (!any_valid) return FitValue{};
  return array;
}

bool is_integer_kind(FitValueKind kind) {
  return kind != FitValueKind::float32 && kind != FitValueKind::float64 && kind != FitValueKind::string &&
         kind != FitValueKind::array && kind != FitValueKind::invalid && kind != FitValueKind::timestamp;
}

std::optional<double> scalar_reading(const FitValue& v) {
  auto r = fit_value_as_f64(v);
  if (r && std::isfinite(*r)) return r;
  return std::nullopt;
}

// Applies the profile's type, scale and offset to one raw element.
FitValue convert_element(const FitValue& raw, std::uint32_t type, double scale, double offset) {
  if (raw.kind == FitValueKind::invalid || raw.kind == FitValueKind::string) return raw;
  if (is_integer_kind(raw.kind)) {
    if (type == kFitTypeInstant && raw.bits <= 0xFFFFFFFFu) {
      const auto seconds = static_cast<std::int64_t>(raw.bits) + kFitEpochOffsetSeconds;
      return FitValue::instant_ms(seconds * 1000);
    }
    if (auto name = fit_type_value_name(type, raw.bits)) return FitValue::string_value(std::string(*name));
  }
  if (scale == 1.0 && offset == 0.0) return raw;
  const auto reading = fit_value_as_f64(raw);
  if (!reading) return raw;
  return FitValue::f64(*reading / scale - offset);
}

FitValue convert_value(const FitValue& raw, std::uint32_t type, double scale, double offset) {
  if (raw.kind != FitValueKind::array) return convert_element(raw, type, scale, offset);
  FitValue out;
  out.kind = FitValueKind::array;
  out.items.reserve(raw.items.size());
  for (const FitValue& item : raw.items) out.items.push_back(convert_element(item, type, scale, offset));
  return out;
}

// Bits of the raw elements, least significant first, element after element; read in place.
class BitReader {
 public:
  BitReader(const FitValue& raw, unsigned element_bits)
      : raw_(raw), count_(raw.kind == FitValueKind::array ? raw.items.size() : 1), element_bits_(element_bits) {}
  std::size_t available() const { return count_ * element_bits_ - position_; }
  std::uint64_t read(unsigned bits) {
    std::uint64_t out = 0;
    // As many bits at once as the current element holds.
    for (unsigned done = 0; done < bits;) {
      const std::size_t index = position_ / element_bits_;
      const auto offset = static_cast<unsigned>(position_ % element_bits_);
      const unsigned take = std::min(bits - done, element_bits_ - offset);
      const std::uint64_t element = raw_.kind == FitValueKind::array ? raw_.items[index].bits : raw_.bits;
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

// Every member of a reused slot is set, so nothing of the message before stays.
void fill_decoded_field(FitDecodedField& out, std::string_view name, std::uint8_t number,
                        std::optional<std::uint8_t> developer_index, FitValue&& value, std::string_view units) {
  // A slot nearly always held the same field in the message before: compared first, copied only if new.
  if (out.name != name) out.name.assign(name);
  out.number = number;
  out.developer_index = developer_index;
  out.value = std::move(value);
  if (out.units != units) out.units.assign(units);
}

}  // namespace

// The FIT CRC a byte at a time: the table holds each byte's step from the nibble form of the format's
// description (the file CRC runs over every byte of the file).
constexpr std::array<std::uint16_t, 256> fit_crc16_byte_table() {
  constexpr std::uint16_t kNibbles[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                          0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t crc = 0;
    std::uint16_t tmp = kNibbles[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kNibbles[byte & 0xF]);
    tmp = kNibbles[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kNibbles[(byte >> 4) & 0xF]);
    table[byte] = crc;
  }
  return table;
}

std::uint16_t fit_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  static constexpr std::array<std::uint16_t, 256> kTable = fit_crc16_byte_table();
  for (std::uint8_t byte : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFF]);
  return crc;
}

void FitDecoder::reset() {
  for (auto& definition : definitions_) definition.reset();
  developer_fields_.clear();
  accumulators_.clear();
  last_timestamp_.reset();
}

Status FitDecoder::next(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object) {
  const std::size_t start = pos;
  const std::size_t size = bytes.size();
  object.kind = FitObjectKind::file_header;
  object.bytes = {};
  object.global = 0;
  object.local = 0;
  object.fields.clear();
  object.developer_fields.clear();
  object.header_timestamp.reset();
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
      if (stored != 0 && stored != fit_crc16(bytes.subspan(pos, 12))) return fail(std::string("file header CRC mismatch"));
    }
    const std::size_t data_size = read_unsigned(h + 4, 4, false);
    if (size - pos - header_size < data_size + 2) {
      return fail("file is truncated: the header announces " + std::to_string(data_size) + " data bytes and a CRC, " +
                  std::to_string(size - pos - header_size) + " bytes remain");
    }
    data_end_ = pos + header_size + data_size;
    const std::uint16_t stored = read_u16_le(bytes.data() + data_end_);
    if (stored != fit_crc16(bytes.subspan(pos, data_end_ - pos))) return fail(std::string("file CRC mismatch"));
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
  const std::size_t end = data_end_;
  auto need = [&](std::size_t n) { return end - pos >= n; };
  const std::uint8_t header = bytes[pos++];
  if ((header & 0x80) == 0 && (header & 0x40) != 0) {
    if (!need(5)) return fail(std::string("definition message is truncated"));
    Definition definition;
    definition.big_endian = bytes[pos + 1] == 1;
    definition.global = static_cast<std::uint16_t>(read_unsigned(bytes.data() + pos + 2, 2, definition.big_endian));
    const std::size_t field_count = bytes[pos + 4];
    pos += 5;
    if (!need(field_count * 3)) return fail(std::string("definition message is truncated"));
    for (std::size_t i = 0; i < field_count; ++i, pos += 3) {
      definition.fields.push_back({bytes[pos], bytes[pos + 1], bytes[pos + 2], 0});
    }
    if (header & 0x20) {
      if (!need(1)) return fail(std::string("definition message is truncated"));
      const std::size_t developer_count = bytes[pos++];
      if (!need(developer_count * 3)) return fail(std::string("definition message is truncated"));
      for (std::size_t i = 0; i < developer_count; ++i, pos += 3) {
        definition.developer_fields.push_back({bytes[pos], bytes[pos + 1], kByteBaseIndex, bytes[pos + 2]});
      }
    }
    object.kind = FitObjectKind::definition;
    object.global = definition.global;
    object.local = header & 0x0F;
    definitions_[object.local] = std::move(definition);
    object.bytes = bytes.subspan(start, pos - start);
    return {};
  }
  object.kind = FitObjectKind::data;
  if (header & 0x80) {
    object.local = (header >> 5) & 0x03;
    if (last_timestamp_) {
      const std::uint32_t offset = header & 0x1F;
      std::uint32_t ts = (*last_timestamp_ & ~0x1Fu) + offset;
      if (offset < (*last_timestamp_ & 0x1Fu)) ts += 0x20;
      object.header_timestamp = ts;
      last_timestamp_ = ts;
    }
  } else {
    object.local = header & 0x0F;
  }
  if (!definitions_[object.local]) {
    return fail("data message refers to local message type " + std::to_string(object.local) + " without a definition");
  }
  const Definition& definition = *definitions_[object.local];
  object.global = definition.global;
  for (const FieldDefinition& f : definition.fields) {
    if (!need(f.size)) return fail(std::string("data message is truncated"));
    std::uint8_t index = base_index(f.base_type);
    if (f.size > 0) {
      FitValue value = read_raw_value(bytes.data() + pos, f.size, index, definition.big_endian);
      object.fields.push_back({f.number, index, std::move(value)});
    }
    pos += f.size;
  }
  for (const FieldDefinition& f : definition.developer_fields) {
    if (!need(f.size)) return fail(std::string("data message is truncated"));
    auto described = developer_fields_.find(static_cast<std::uint16_t>(f.developer_index << 8 | f.number));
    std::uint8_t index = described != developer_fields_.end() ? base_index(described->second.base_type) : kByteBaseIndex;
    if (f.size > 0) {
      FitValue value = read_raw_value(bytes.data() + pos, f.size, index, definition.big_endian);
      object.developer_fields.push_back({f.developer_index, f.number, std::move(value)});
    }
    pos += f.size;
  }
  for (const FitRawField& f : object.fields) {
    if (f.number == kTimestampField && f.value.kind == FitValueKind::uint32) {
      last_timestamp_ = static_cast<std::uint32_t>(f.value.bits);
    }
  }
  if (object.global == kFieldDescriptionMessage) remember_developer_field(object);
  object.bytes = bytes.subspan(start, pos - start);
  return {};
}

void FitDecoder::remember_developer_field(const FitObject& data) {
  std::optional<std::uint8_t> developer_index, number;
  DeveloperField field;
  for (const FitRawField& f : data.fields) {
    // Indexes, numbers and base types are single bytes; a wider declared field must not wrap into one.
    auto reading = scalar_reading(f.value);
    const bool byte_sized = reading && *reading >= 0 && *reading <= 255;
    if (f.number <= 2 && !byte_sized) reading.reset();
    switch (f.number) {
      case 0: if (reading) developer_index = static_cast<std::uint8_t>(*reading); break;
      case 1: if (reading) number = static_cast<std::uint8_t>(*reading); break;
      case 2: if (reading) field.base_type = static_cast<std::uint8_t>(*reading); break;
      case 3: if (f.value.kind == FitValueKind::string) field.name = f.value.text; break;
      case 6: if (reading && *reading != 0) field.scale = *reading; break;
      case 7: if (reading) field.offset = reading; break;
      case 8: if (f.value.kind == FitValueKind::string) field.units = f.value.text; break;
      default: break;
    }
  }
  if (!developer_index || !number) return;
  developer_fields_[static_cast<std::uint16_t>(*developer_index << 8 | *number)] = std::move(field);
}

std::uint64_t FitDecoder::accumulate(std::uint16_t global, std::uint8_t field, std::uint64_t value, std::uint8_t bits) {
  const std::uint32_t key = static_cast<std::uint32_t>(global) << 8 | field;
  auto [it, added] = accumulators_.try_emplace(key, value, value);
  auto& [last, total] = it->second;
  const std::uint64_t mask = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
  total += (value - last) & mask;
  last = value;
  return total;
}

void FitDecoder::expand_components(std::uint16_t global, std::uint32_t component_first, std::uint32_t component_count,
                                   const FitValue& raw, int depth, FitDecodedFields& out) {
  if (component_count == 0 || raw.kind == FitValueKind::invalid || depth > kMaxComponentDepth) return;
  if (raw.kind == FitValueKind::string || raw.kind == FitValueKind::float32 || raw.kind == FitValueKind::float64) return;
  const FitProfileMessage* message = find_fit_profile_message(global);
  if (!message) return;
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
  int open_target = -1;  // the target of the field last appended here
  for (const FitProfileComponent& c : components) {
    if (reader.available() < c.bits) break;
    std::uint64_t v = reader.read(c.bits);
    const FitProfileField* target = find_fit_profile_field(*message, c.target);
    if (!target) continue;
    if (c.accumulate) v = accumulate(global, c.target, v, c.bits);
    const double value = static_cast<double>(v) / c.scale - c.offset;
    const std::uint8_t target_index = base_index(target->base_type);
    const BaseType& target_base = kBaseTypes[target_index];
    const double target_raw = (value + target->offset) * target->scale;
    FitValue element;
    std::optional<std::uint64_t> integer_raw;
    if (target_raw >= 0 && target_raw < 18446744073709551616.0 && target_raw == std::floor(target_raw)) {
      integer_raw = static_cast<std::uint64_t>(target_raw);
    }
    if (integer_raw && *integer_raw == target_base.invalid) {
      element = FitValue{};
    } else if (c.scale == 1.0 && c.offset == 0.0 && target->scale == 1.0 && target->offset == 0.0 && integer_raw &&
               target_index != 7 && target_index != 8 && target_index != 9) {
      element = convert_element(FitValue::integer(target_base.kind, *integer_raw), target->type, 1.0, 0.0);
    } else {
      element = FitValue::f64(value);
    }
    if (open_target == c.target && !out.empty()) {
      FitValue& present = out.back().value;
      if (present.kind != FitValueKind::array) {
        FitValue first = std::move(present);
        present = FitValue{};
        present.kind = FitValueKind::array;
        present.items.push_back(std::move(first));
      }
      present.items.push_back(std::move(element));
    } else {
      fill_decoded_field(out.add(), target->name, target->number, std::nullopt, std::move(element), target->units);
      open_target = c.target;
    }
    if (target->component_count > 0 && integer_raw && out.back().value.kind != FitValueKind::array) {
      const FitValue nested = FitValue::integer(target_base.kind, *integer_raw);
      expand_components(global, target->component_first, target->component_count, nested, depth + 1, out);
      open_target = -1;
    }
  }
}

Status FitDecoder::decode(const FitObject& data, FitDecodedMessage& message) {
  const FitProfileMessage* profile = find_fit_profile_message(data.global);
  if (profile) message.kind.assign(profile->kind);
  else message.kind = "Value(" + std::to_string(data.global) + ")";
  message.is_record = profile && message.kind == "Record";
  message.is_event = profile && message.kind == "Event";
  message.fields.clear();
  const FitProfileTables& tables = fit_profile_tables();
  // Each field's profile entry is looked up once; the second pass reads them back.
  profile_fields_.clear();
  for (const FitRawField& f : data.fields) {
    const FitProfileField* field = profile ? find_fit_profile_field(*profile, f.number) : nullptr;
    profile_fields_.push_back(field);
    if (field && field->accumulate && is_integer_kind(f.value.kind)) {
      accumulators_[static_cast<std::uint32_t>(data.global) << 8 | f.number] = {f.value.bits, f.value.bits};
    }
  }
  expanded_.clear();
  for (std::size_t i = 0; i < data.fields.size(); ++i) {
    const FitRawField& f = data.fields[i];
    const FitProfileField* field = profile_fields_[i];
    if (!field) {
      fill_decoded_field(message.fields.add(), "unknown_field_" + std::to_string(f.number), f.number, std::nullopt,
                         FitValue(f.value), "");
      continue;
    }
    const char* name = field->name;
    const char* units = field->units;
    double scale = field->scale, offset = field->offset;
    std::uint32_t type = field->type;
    std::uint32_t component_first = field->component_first, component_count = field->component_count;
    for (const FitProfileSubfield& s : tables.subfields.subspan(field->subfield_first, field->subfield_count)) {
      bool matches = false;
      for (const FitProfileSubfieldMap& m : tables.subfield_maps.subspan(s.map_first, s.map_count)) {
        for (const FitRawField& ref : data.fields) {
          if (ref.number != m.ref_field) continue;
          const auto reading = scalar_reading(ref.value);
          matches = matches || (reading && *reading == static_cast<double>(m.ref_value));
        }
      }
      if (!matches) continue;
      name = s.name;
      units = s.units;
      scale = s.scale;
      offset = s.offset;
      type = s.type;
      component_first = s.component_first;
      component_count = s.component_count;
      break;
    }
    fill_decoded_field(message.fields.add(), name, f.number, std::nullopt, convert_value(f.value, type, scale, offset),
                       units);
    expand_components(data.global, component_first, component_count, f.value, 0, expanded_);
  }
  for (FitDecodedField& e : expanded_.span()) std::swap(message.fields.add(), e);
  if (data.header_timestamp) {
    bool has_timestamp = false;
    for (const FitRawField& f : data.fields) has_timestamp = has_timestamp || f.number == kTimestampField;
    if (!has_timestamp) {
      const auto seconds = static_cast<std::int64_t>(*data.header_timestamp) + kFitEpochOffsetSeconds;
      fill_decoded_field(message.fields.add(), "timestamp", kTimestampField, std::nullopt,
                         FitValue::instant_ms(seconds * 1000), "s");
    }
  }
  for (const FitRawDeveloperField& f : data.developer_fields) {
    auto described = developer_fields_.find(static_cast<std::uint16_t>(f.developer_index << 8 | f.number));
    if (described == developer_fields_.end()) continue;
    const DeveloperField& d = described->second;
    fill_decoded_field(message.fields.add(), d.name, f.number, f.developer_index,
                       convert_value(f.value, kFitTypePlain, d.scale.value_or(1.0), d.offset.value_or(0.0)), d.units);
  }
  return {};
}

}  // namespace bw::core::fit
