// VTK record payloads: the wrapper's field number names the record kind, its embedded message holds
// the record's fields. No scaling or range checks here.
#include "brightwake/core/imports/vtk/vtk_record.h"

#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/core/imports/vtk/vtk_wire.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Decodes the protobuf payload of a VTK record into raw field values, a presence mask and a list
// of unknown scalars. The wrapper's field number selects the kind: a known kind is read against
// its field mask, an unknown one just has its scalars kept. Both levels try a fast read first and,
// if it does not fit, start again at the same byte with the full read, which supplies the error
// text. If a payload holds several records, the last one decoded is what remains. Readers of the
// result must test presentMask before using a raw value.
constexpr std::uint32_t fields(std::initializer_list<std::uint32_t> numbers) {
  std::uint32_t mask = 0;
  // Field n sets bit n, so {1, 2} gives 6 and bit 0 stays clear. Numbers must stay below 32, where
  // the shift would become undefined.
  for (std::uint32_t n : numbers) mask |= 1u << n;
  return mask;
}

// Known fields of each known record kind, as bit masks.
std::uint32_t known_fields(std::uint32_t record_number) {
  switch (record_number) {
    case kVtkTrackpoint: return fields({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    case kVtkTimerEvent: return fields({1, 2});
    case kVtkStartLineObservation: return fields({1, 2, 3, 4, 5, 6, 9, 10, 11});
    case kVtkButtonEvent: return fields({1});
    case kVtkHardwareDescription: return fields({1, 2, 3, 4});
    case kVtkMagneticDeclination: return fields({1});
    case kVtkRtkSession: return fields({1, 2, 3, 4, 6, 7, 8, 10});
    case kVtkRtkStatus: return fields({1, 2, 3, 4, 5, 6, 7, 8, 9});
    case kVtkStartSnapshot: return fields({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    case kVtkStartGunAnnouncement: return fields({1});
    // Zero doubles as the mark of an unknown kind: is_known_vtk_record tests for it, so a new kind
    // needs at least one listed field to count as known.
    default: return 0;
  }
}

constexpr const char* kFieldZeroMessage = "VTK protobuf field number 0 is invalid.";

std::string wrong_wire_type(std::uint32_t field, std::uint8_t wire, int expected) {
  return "VTK protobuf field " + std::to_string(field) + " has wire type " + std::to_string(wire) + ", expected " +
         std::to_string(expected) + ".";
}

// One field of a known record by the full reads, with their messages.
Status decode_known_field_slowly(VtkWireReader& reader, std::uint32_t known, VtkDecodeCounters& counters,
                                 VtkRecord& record) {
  auto tag = read_vtk_tag(reader);
  if (!tag.ok()) return std::move(tag).failure();
  const auto [field, wire] = *tag;
  if (field == 0) return fail(kFieldZeroMessage);
  // The range test must come before the shift, which is undefined for 32 and above. It also keeps
  // larger numbers from being used as an index into raw.
  if (field <= kVtkMaxKnownField && ((known >> field) & 1u)) {
    // All known fields are varints. Another wire type under a known number is an error and is not
    // treated as an unknown field.
    if (wire != kVtkWireVarint) return fail(wrong_wire_type(field, wire, kVtkWireVarint));
    auto value = read_vtk_varint(reader);
    if (!value.ok()) return std::move(value).failure();
    // A repeated field overwrites the earlier value, so the last occurrence wins, here as in the
    // fast path.
    record.raw[field] = *value;
    record.presentMask |= 1u << field;
    return {};
  }
  // An unknown field does not end the decode. Scalars are kept with their number, length-delimited
  // data is stepped over, and any other wire type fails inside skip_vtk_field.
  saturating_bump(counters.unknownFields);
  if (wire == kVtkWireVarint || wire == kVtkWireFixed64 || wire == kVtkWireFixed32) {
    auto scalar = read_vtk_scalar(reader, field, wire);
    if (!scalar.ok()) return std::move(scalar).failure();
    record.unknownScalars.push_back({scalar->value, field});
    saturating_bump(counters.retainedUnknownScalarFields);
  } else {
    BW_TRY_STATUS(skip_vtk_field(reader, wire));
  }
  return {};
}

// Decodes into `out`, which the caller has emptied.
Status decode_known(std::uint32_t record_number, std::span<const std::uint8_t> message, VtkDecodeCounters& counters,
                    VtkRecord& record) {
  record.recordNumber = record_number;
  record.known = true;
  const std::uint32_t known = known_fields(record_number);
  // The fast path reads through its own cursor, which never leaves this function, so its position
  // stays in a register; the full read takes over from the same place.
  std::uint64_t position = 0;
  while (position < message.size()) {
    // Known varint fields take the fast read; anything else, and every failure, the full one.
    VtkWireReader fast{message, position};
    std::uint64_t tag_bits = 0;
    std::uint64_t value = 0;
    // The bytes 08 05 show the usual case: tag 8 is field 1 with wire type 0, so raw[1] becomes 5
    // and the cursor moves two bytes. If any test fails, position has not moved and the full read
    // below meets the same tag.
    if (next_vtk_varint(fast, tag_bits)) {
      const auto field = static_cast<std::uint32_t>(tag_bits >> 3);
      if ((tag_bits & 7) == kVtkWireVarint && field != 0 && field <= kVtkMaxKnownField && ((known >> field) & 1u) &&
          next_vtk_varint(fast, value)) {
        record.raw[field] = value;
        record.presentMask |= 1u << field;
        position = fast.position;
        continue;
      }
    }
    VtkWireReader reader{message, position};
    BW_TRY_STATUS(decode_known_field_slowly(reader, known, counters, record));
    // Takes over where the full read stopped; without this the loop would read the same field
    // again and never end.
    position = reader.position;
  }
  return {};
}

// Works on a record of its own, so a failure in here leaves the caller's record as it was. It
// counts nothing; the caller adds the number of kept scalars in one step.
Result<VtkRecord> decode_unknown(std::uint32_t record_number, std::span<const std::uint8_t> message) {
  VtkRecord record;
  record.recordNumber = record_number;
  VtkWireReader reader{message};
  while (!reader.at_end()) {
    auto tag = read_vtk_tag(reader);
    if (!tag.ok()) return std::move(tag).failure();
    const auto [field, wire] = *tag;
    if (field == 0) return fail(kFieldZeroMessage);
    if (wire == kVtkWireVarint || wire == kVtkWireFixed64 || wire == kVtkWireFixed32) {
      auto scalar = read_vtk_scalar(reader, field, wire);
      if (!scalar.ok()) return std::move(scalar).failure();
      record.unknownScalars.push_back({scalar->value, field});
    } else {
      BW_TRY_STATUS(skip_vtk_field(reader, wire));
    }
  }
  return record;
}

}  // namespace

bool is_known_vtk_record(std::uint32_t record_number) { return known_fields(record_number) != 0; }

Result<bool> decode_vtk_record_fields_into(std::span<const std::uint8_t> payload, VtkDecodeCounters& counters,
                                           VtkRecord& record) {
  // Stays false for an empty payload or one with only skipped fields, which tells the caller that
  // `record` was not written.
  bool produced = false;
  VtkWireReader reader{payload};
  while (!reader.at_end()) {
    // A known record that reads cleanly takes the fast path; anything else, and every failure, the full one.
    const std::uint64_t tag_at = reader.position;
    std::uint64_t tag_bits = 0;
    std::span<const std::uint8_t> known;
    if (next_vtk_varint(reader, tag_bits) && (tag_bits & 7) == kVtkWireLengthDelimited &&
        is_known_vtk_record(static_cast<std::uint32_t>(tag_bits >> 3)) && next_vtk_length_delimited(reader, known)) {
      // Cleared for each record and not once per call, so a second known record in the payload
      // replaces the first and does not merge with it. clear() keeps the vector's capacity for
      // reuse.
      record.presentMask = 0;
      record.unknownScalars.clear();
      produced = true;
      BW_TRY_STATUS(decode_known(static_cast<std::uint32_t>(tag_bits >> 3), known, counters, record));
      continue;
    }
    // The failed condition above may already have consumed the tag, or the tag and the length, so
    // the full read has to start from the saved position.
    reader.position = tag_at;
    auto tag = read_vtk_tag(reader);
    if (!tag.ok()) return std::move(tag).failure();
    const auto [number, wire] = *tag;
    if (number == 0) return fail(kFieldZeroMessage);
    if (is_known_vtk_record(number)) {
      if (wire != kVtkWireLengthDelimited) return fail(wrong_wire_type(number, wire, kVtkWireLengthDelimited));
      auto message = read_vtk_length_delimited(reader);
      if (!message.ok()) return std::move(message).failure();
      // Stale field values stay behind the cleared mask, which guards every read.
      record.presentMask = 0;
      record.unknownScalars.clear();
      produced = true;
      BW_TRY_STATUS(decode_known(number, *message, counters, record));
      continue;
    }
    // An unknown wrapper field counts once here, however many fields its message holds. Without an
    // embedded message it is skipped and produces no record.
    saturating_bump(counters.unknownFields);
    if (wire != kVtkWireLengthDelimited) {
      BW_TRY_STATUS(skip_vtk_field(reader, wire));
      continue;
    }
    auto message = read_vtk_length_delimited(reader);
    if (!message.ok()) return std::move(message).failure();
    auto unknown = decode_unknown(number, *message);
    if (!unknown.ok()) return std::move(unknown).failure();
    // The size is capped before it is narrowed to 32 bits, so a larger count cannot wrap round to
    // a small one.
    saturating_bump(counters.retainedUnknownScalarFields, static_cast<std::uint32_t>(std::min<std::size_t>(unknown->unknownScalars.size(), UINT32_MAX)));
    record = std::move(*unknown);
    produced = true;
  }
  return produced;
}

// Keeps three outcomes apart: a failure, an empty optional when the payload produced no record,
// and a decoded record. It starts from a new VtkRecord each time, so nothing carries over between
// payloads as it can when a record is reused.
Result<std::optional<VtkRecord>> decode_vtk_record_fields(std::span<const std::uint8_t> payload,
                                                          VtkDecodeCounters& counters) {
  VtkRecord record;
  auto produced = decode_vtk_record_fields_into(payload, counters, record);
  if (!produced.ok()) return std::move(produced).failure();
  if (!*produced) return std::optional<VtkRecord>();
  return std::optional<VtkRecord>(std::move(record));
}

}  // namespace bw::core
