// Decoding of the packed atomic mutation batch. The numeric arrays go straight into the request's
// typed vectors; the JSON request only receives an empty stand-in so that its reader sees each key
// where the array belongs. A non-finite f64 ends the decoding before the request is read.
#include "brightwake/host/packed/packed_mutation_batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Turns one binary envelope into an atomic mutation batch request. The decoder checks the header,
// reads the directory, then walks its field descriptors: each one is tied to a mutation,
// range-checked, read as f32, i32 or f64 and parked in a pending list, while an empty array marks
// its key in the JSON. After an overlap check across the collected ranges the JSON becomes a typed
// request, and the parked arrays are moved into it last. packed_atomic_mutation_envelope writes
// the same layout in the opposite direction.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

enum class PackedField : std::uint8_t { values, indexes, timestamps, multiscale_values, multiscale_timestamps, multiscale_row_indexes };

// One row per wire name. Two rows may share a key when they differ in in_multiscale_level:
// "values" and "multiscaleValues" both fill "values", the first in the mutation object and the
// second in its "multiscaleLevel" object.
struct PackedFieldInfo {
  std::string_view name;
  PackedField field;
  std::string_view key;  // the member it fills
  bool in_multiscale_level;
};

constexpr PackedFieldInfo kFields[] = {
    {"values", PackedField::values, "values", false},
    {"indexes", PackedField::indexes, "indexes", false},
    {"timestamps", PackedField::timestamps, "timestamps", false},
    {"multiscaleValues", PackedField::multiscale_values, "values", true},
    {"multiscaleTimestamps", PackedField::multiscale_timestamps, "timestamps", true},
    {"multiscaleRowIndexes", PackedField::multiscale_row_indexes, "rowIndexes", true},
};

using PackedArray = std::variant<std::vector<std::optional<float>>, std::vector<std::int32_t>, std::vector<double>>;

// An array already read but not yet placed, since the typed request does not exist until every
// descriptor has passed. mutation_index refers to the JSON mutations array and is reused for the
// typed one.
struct PendingArray {
  std::uint64_t mutation_index = 0;
  PackedField field;
  // The alternative held must match the field: 0 for the f32 kinds, 1 for indexes, 2 for
  // timestamps. The final switch uses std::get by number, which throws on a mismatch, so
  // reordering the variant means changing the switch too.
  PackedArray array;
};

std::string message(std::string_view text) { return "Packed mutation " + std::string(text); }

// Copying through memcpy avoids a misaligned or type-punned read, because the pointer may stand at
// any byte address.
template <class T>
T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));  // the envelope is little-endian, as is every supported host
  return v;
}

// Checks scalar type, byte length and the absence of validity bytes of an i32 or f64 field.
Status check_plain_descriptor(const core::PackedAtomicMutationField& field, std::string_view scalar,
                              std::uint64_t element_size) {
  // Three f64 elements need exactly 24 bytes. The multiplication saturates, so a huge count cannot
  // wrap round to a small length that would seem to match.
  if (field.scalar_type != scalar || field.byte_length != saturating_mul_u64(field.count, element_size)) {
    return fail(message(std::string(scalar) + " descriptor is inconsistent"));
  }
  if (field.validity_offset || field.validity_length != 0) {
    return fail(message(std::string(scalar) + " fields cannot have validity bytes"));
  }
  return {};
}

// Callers must have matched byte_length to count first: the range check covers byte_length, but
// the loop runs by count.
template <class T>
Result<std::vector<T>> read_elements(ByteSpan data, const core::PackedAtomicMutationField& field) {
  auto range = packed_section_range(data.size(), field.relative_offset, field.byte_length, "field");
  if (!range) return fail(std::move(range).error());
  std::vector<T> out;
  // Reserving after the range check keeps the allocation in proportion to bytes that are really
  // present.
  out.reserve(field.count);
  const std::uint8_t* p = data.data() + range->start;
  for (std::uint64_t i = 0; i < field.count; ++i) out.push_back(load_le<T>(p + i * sizeof(T)));
  return out;
}

}  // namespace

// Yields a half-open range, so an end equal to data_length is accepted, as is an empty section
// placed right at the end.
Result<PackedRange> packed_section_range(std::uint64_t data_length, std::uint64_t start, std::uint64_t byte_length,
                                         std::string_view label) {
  // Tested by subtraction because the sum itself could wrap: with start 8, any length above the
  // maximum minus 8 is refused before start + byte_length is formed.
  if (byte_length > kU64Max - start) return fail(message(std::string(label) + " range overflows"));
  const std::uint64_t end = start + byte_length;
  if (end > data_length) return fail(message(std::string(label) + " range is out of bounds"));
  return PackedRange{start, end};
}

// The ranges must be sorted by start, since only neighbours are compared. Ranges that just touch,
// such as 0 to 8 and 8 to 16, do not overlap.
bool ranges_overlap(std::span<const PackedRange> ranges) {
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i - 1].end) return true;
  }
  return false;
}

std::size_t FieldOwnerHash::operator()(const std::pair<std::uint64_t, std::string>& owner) const {
  // std::hash of an integer may simply return it, so the product spreads small mutation indexes
  // over the word before they are mixed with the name's hash.
  return std::hash<std::string>()(owner.second) ^ (std::hash<std::uint64_t>()(owner.first) * 0x9E3779B97F4A7C15ull);
}

bool insert_field_owner(FieldOwnerSet& owners, std::uint64_t mutation_index, const std::string& field) {
  // The sense is inverted against emplace: true means the pair was already there, which the
  // decoder reports as a duplicate.
  return !owners.emplace(mutation_index, field).second;
}

// Gives one optional per element. A value is missing when its validity bit is clear or when the
// float is NaN or infinite; neither case is an error, unlike a non-finite f64.
Result<std::vector<std::optional<float>>> read_packed_f32_field(ByteSpan data,
                                                                const core::PackedAtomicMutationField& field) {
  if (field.scalar_type != "f32" || field.byte_length != saturating_mul_u64(field.count, 4)) {
    return fail(message("f32 descriptor is inconsistent"));
  }
  ByteSpan validity;
  if (field.validity_offset) {
    // One bit per element, rounded up to whole bytes: 10 elements need 10 / 8 + 1 = 2 bytes. This
    // form cannot overflow as count + 7 could.
    if (field.validity_length != field.count / 8 + (field.count % 8 != 0)) {
      return fail(message("validity length is inconsistent"));
    }
    auto range = packed_section_range(data.size(), *field.validity_offset, field.validity_length, "validity");
    if (!range) return fail(std::move(range).error());
    validity = data.subspan(range->start, range->end - range->start);
  } else if (field.validity_length != 0) {
    return fail(message("validity offset is missing"));
  }
  auto raw = read_elements<float>(data, field);
  if (!raw) return fail(std::move(raw).error());
  std::vector<std::optional<float>> out;
  out.reserve(raw->size());
  for (std::size_t i = 0; i < raw->size(); ++i) {
    // Without validity bytes every element counts as present. Bits run from the lowest upward, so
    // element 10 is bit 2 of byte 1.
    const bool present = validity.empty() || (validity[i / 8] >> (i % 8)) & 1;
    const float v = (*raw)[i];
    out.push_back(present && std::isfinite(v) ? std::optional<float>(v) : std::nullopt);
  }
  return out;
}

Result<std::vector<std::int32_t>> read_packed_i32_field(ByteSpan data, const core::PackedAtomicMutationField& field) {
  BW_TRY_STATUS(check_plain_descriptor(field, "i32", 4));
  return read_elements<std::int32_t>(data, field);
}

Result<std::vector<double>> read_packed_f64_field(ByteSpan data, const core::PackedAtomicMutationField& field) {
  BW_TRY_STATUS(check_plain_descriptor(field, "f64", 8));
  auto values = read_elements<double>(data, field);
  if (!values) return values;
  // A timestamp has no missing state to fall back on, so one NaN or infinity rejects the whole
  // field.
  if (!std::all_of(values->begin(), values->end(), [](double v) { return std::isfinite(v); })) {
    return fail(message("timestamp must be finite"));
  }
  return values;
}

Bytes packed_atomic_mutation_envelope(ByteSpan directory, ByteSpan data) {
  // Rounds the end of the directory up to the next multiple of the alignment. If the alignment
  // were 8, an end at 61 would give (61 + 7) / 8 * 8 = 64, and an end at 64 would stay.
  const std::uint64_t data_offset =
      (kPackedMutationHeaderBytes + directory.size() + kPackedMutationAlignment - 1) / kPackedMutationAlignment *
      kPackedMutationAlignment;
  Bytes out(kPackedMutationMagic.begin(), kPackedMutationMagic.end());
  out.reserve(data_offset + data.size());
  ByteWriter w(out);
  w.u16(1);
  w.u16(static_cast<std::uint16_t>(kPackedMutationHeaderBytes));
  w.u32(static_cast<std::uint32_t>(directory.size()));
  w.u64(data_offset);
  w.u64(data_offset + data.size());
  w.bytes(directory);
  // out.size() is taken after the header and directory are written, so the difference is exactly
  // the gap before the data.
  w.zeros(data_offset - out.size());
  w.bytes(data);
  return out;
}

Result<core::AtomicMutationBatchRequest> decode_packed_atomic_mutation_batch(ByteSpan envelope) {
  const std::uint64_t n = envelope.size();
  // This length check must come first: the header reads below dereference their results without
  // testing them.
  if (n < kPackedMutationHeaderBytes) return fail(message("envelope is truncated"));
  if (std::memcmp(envelope.data(), kPackedMutationMagic.data(), kPackedMutationMagic.size()) != 0) {
    return fail(message("magic is invalid"));
  }
  ByteReader header(envelope.subspan(kPackedMutationMagic.size()));
  const std::uint16_t version = *header.u16();
  const std::uint16_t header_size = *header.u16();
  const std::uint64_t directory_length = *header.u32();
  const std::uint64_t data_offset = *header.u64();
  const std::uint64_t total_length = *header.u64();
  if (version != 1 || header_size != kPackedMutationHeaderBytes) {
    return fail(message("version or header size is unsupported"));
  }
  if (total_length != n || data_offset % kPackedMutationAlignment != 0) {
    return fail(message("total length or data alignment is invalid"));
  }
  // The sum cannot wrap, as directory_length comes from 32 bits and is widened to 64. An offset
  // equal to n is allowed and means an empty data section.
  if (data_offset < kPackedMutationHeaderBytes + directory_length || data_offset > n) {
    return fail(message("directory range is invalid"));
  }
  auto directory_value =
      core::decode_portable_binary(envelope.subspan(kPackedMutationHeaderBytes, directory_length));
  if (!directory_value) return fail(message("directory is invalid: ") + std::move(directory_value).error());
  auto directory = core::packed_atomic_mutation_directory_from_value(std::move(directory_value).value());
  if (!directory) return fail(message("directory schema is invalid: ") + std::move(directory).error());
  if (directory->contract_name != kPackedMutationDirectoryContract || directory->contract_version != 1) {
    return fail(message("directory contract is unsupported"));
  }
  json::Value* mutations = directory->request.is_object() ? directory->request.as_object().find("mutations") : nullptr;
  if (!mutations || !mutations->is_array()) return fail(message("request mutations are missing"));
  // This reference, like the mutations pointer, looks into directory->request and must not be used
  // once that is moved into the typed reader.
  json::Array& list = mutations->as_array();

  const ByteSpan data = envelope.subspan(data_offset);
  FieldOwnerSet owners;
  std::vector<PackedRange> ranges;
  std::vector<PendingArray> pending;
  for (const core::PackedAtomicMutationField& field : directory->fields) {
    if (field.alignment != kPackedMutationAlignment || field.relative_offset % kPackedMutationAlignment != 0) {
      return fail(message("field alignment is invalid"));
    }
    // The index is tested before it is used; the loop adds keys inside the objects but never
    // changes the list's length.
    if (field.mutation_index >= list.size() || !list[field.mutation_index].is_object()) {
      return fail(message("field owner is out of bounds"));
    }
    // Ownership is counted per mutation and wire name, so two mutations may each have "values",
    // and one may have both "values" and "multiscaleValues".
    if (insert_field_owner(owners, field.mutation_index, field.field)) return fail(message("field owner is duplicated"));
    auto range = packed_section_range(data.size(), field.relative_offset, field.byte_length, "field");
    if (!range) return fail(std::move(range).error());
    ranges.push_back(*range);
    if (field.validity_offset) {
      auto validity = packed_section_range(data.size(), *field.validity_offset, field.validity_length, "validity");
      if (!validity) return fail(std::move(validity).error());
      // Validity bytes join the same list, so they may not overlap any field's elements either.
      ranges.push_back(*validity);
    }
    const auto info = std::find_if(std::begin(kFields), std::end(kFields),
                                   [&](const PackedFieldInfo& f) { return f.name == field.field; });
    if (info == std::end(kFields)) return fail(message("field " + field.field + " is unknown"));
    json::Object* target = &list[field.mutation_index].as_object();
    if (info->in_multiscale_level) {
      json::Value* level = target->find("multiscaleLevel");
      if (!level || !level->is_object()) return fail(std::string("Packed multiscale field owner is missing"));
      target = &level->as_object();
    }
    PendingArray array{field.mutation_index, info->field, {}};
    if (info->field == PackedField::timestamps || info->field == PackedField::multiscale_timestamps) {
      auto values = read_packed_f64_field(data, field);
      if (!values) return fail(std::move(values).error());
      array.array = std::move(values).value();
    } else if (info->field == PackedField::indexes || info->field == PackedField::multiscale_row_indexes) {
      auto values = read_packed_i32_field(data, field);
      if (!values) return fail(std::move(values).error());
      array.array = std::move(values).value();
    } else {
      auto values = read_packed_f32_field(data, field);
      if (!values) return fail(std::move(values).error());
      array.array = std::move(values).value();
    }
    // Has to run before the insert below, which would otherwise hide an array the sender had also
    // put inline.
    if (target->contains(info->key)) return fail(message("field " + field.field + " duplicates an inline value"));
    target->insert(std::string(info->key), json::Value(json::Array{}));
    pending.push_back(std::move(array));
  }
  // Ranges arrive in directory order with validity sections in between, whereas ranges_overlap
  // relies on ascending starts.
  std::stable_sort(ranges.begin(), ranges.end(), [](const PackedRange& a, const PackedRange& b) { return a.start < b.start; });
  if (ranges_overlap(ranges)) return fail(message("fields overlap"));

  auto request = core::atomic_mutation_batch_request_from_value(std::move(directory->request));
  if (!request) return fail(message("reconstructed request is invalid: ") + std::move(request).error());
  for (PendingArray& p : pending) {
    // The index was checked against the JSON array, so this relies on the typed reader keeping one
    // entry per mutation in the same order.
    core::CoreSessionMutationRequest& m = request->mutations[p.mutation_index];
    switch (p.field) {
      case PackedField::values: m.values = std::get<0>(std::move(p.array)); break;
      case PackedField::indexes: m.indexes = std::get<1>(std::move(p.array)); break;
      case PackedField::timestamps: m.timestamps = std::get<2>(std::move(p.array)); break;
      // The multiscale level was required to be an object when the field was read. Its values pass
      // through core::f32_values instead of being moved in as they are.
      case PackedField::multiscale_values: m.multiscale_level->values = core::f32_values(std::get<0>(p.array)); break;
      case PackedField::multiscale_timestamps: m.multiscale_level->timestamps = std::get<2>(std::move(p.array)); break;
      case PackedField::multiscale_row_indexes: m.multiscale_level->row_indexes = std::get<1>(std::move(p.array)); break;
    }
  }
  return request;
}

}  // namespace bw::host
