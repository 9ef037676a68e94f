// Our FIT byte-stream decoder: file headers, definitions, data messages, CRCs, chained files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/foundation/result.h"

namespace bw::core::fit {

struct FitProfileField;
struct FitProfileMessage;

struct FitRawField {
  std::uint8_t number = 0;
  std::uint8_t base_type = 0;  // index 0..16 of the FIT base types
  FitValue value;
};

struct FitRawDeveloperField {
  std::uint8_t developer_index = 0;
  std::uint8_t number = 0;
  FitValue value;
};

// A list whose slots stay allocated from message to message, so the strings and arrays of their values
// keep their room: a file holds tens of thousands of messages. Every member of a slot handed out by
// `add` is set again by its filler.
template <typename T>
class FitSlots {
 public:
  T& add() {
    if (count_ == slots_.size()) slots_.emplace_back();
    return slots_[count_++];
  }
  T& back() { return slots_[count_ - 1]; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void clear() { count_ = 0; }
  T& operator[](std::size_t i) { return slots_[i]; }
  const T& operator[](std::size_t i) const { return slots_[i]; }
  T* begin() { return slots_.data(); }
  T* end() { return slots_.data() + count_; }
  const T* begin() const { return slots_.data(); }
  const T* end() const { return slots_.data() + count_; }
  std::span<T> span() { return {slots_.data(), count_}; }

 private:
  std::vector<T> slots_;
  std::size_t count_ = 0;
};

using FitDecodedFields = FitSlots<FitDecodedField>;

enum class FitObjectKind : std::uint8_t { file_header, definition, data, crc };

struct FitObject {
  FitObjectKind kind = FitObjectKind::file_header;
  std::span<const std::uint8_t> bytes;  // the object's bytes, record header included
  std::uint16_t global = 0;
  std::uint8_t local = 0;
  FitSlots<FitRawField> fields;
  FitSlots<FitRawDeveloperField> developer_fields;
  // Set for a compressed-timestamp header: FIT seconds.
  std::optional<std::uint32_t> header_timestamp;
};

struct FitDecodedMessage {
  std::string kind;  // the profile's message name, or "Value(n)" for a number it does not know
  bool is_record = false;
  bool is_event = false;
  FitDecodedFields fields;
  // By slot: the profile entry whose name and units the slot holds (none for other names), so that the
  // next message naming the slot from the same entry copies and compares nothing.
  std::vector<const void*> named_from;
};

// A data message's kind as the decoder names it: the profile's message name, or "Value(n)" for a global
// message number the profile does not know.
std::string fit_message_kind(std::uint16_t global);
// Whether the decoder takes data messages of the global number as records (which may make rows).
bool fit_message_is_record(std::uint16_t global);

class FitDecoder {
 public:
  // Reads the object at `pos` into `object` and moves `pos` past it; an error text on bad bytes. The
  // object's lists are reused from call to call.
  Status next(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object);
  // Fills `message` (its slots reused) with the profile's reading of a data message, read by `next` under
  // the definitions in force.
  Status decode(const FitObject& data, FitDecodedMessage& message);
  // Reads the object at `pos` as `next` does, keeping what later objects depend on, but with no values
  // in a data message's lists except a field description's; the file CRC is left to a reader with `next`.
  // With `carry_sums` for each data message, the decoder reads and decodes the objects after as one
  // that read and decoded every object.
  Status skim(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object);
  // Moves the running sums on as `decode` of this data message (read by `next` or `skim`) would.
  void carry_sums(const FitObject& data);
  // Forgets definitions, developer field descriptions and running values.
  void reset();

  struct RunningSum {
    std::uint32_t key;  // global message << 8 | field number
    std::uint64_t last;
    std::uint64_t total;
    bool operator==(const RunningSum&) const = default;
  };
  // The running sums by key.
  std::vector<RunningSum> running_sums() const;

 private:
  // One field of a definition, resolved against the profile when the definition arrives.
  struct FieldPlan {
    std::uint32_t offset;  // from the first byte after the record header
    std::uint8_t number;
    std::uint8_t size;
    std::uint8_t base_index;  // after a size that is no multiple of the base type's turned it to bytes
    bool scalar;              // one element of a number type: no string, no array
    const FitProfileField* profile;  // none for a number the profile does not know
    const void* named_from;          // what names the decoded field: the profile entry, or the unknown name
    std::string_view name;
    std::string_view units;
  };
  struct DeveloperFieldPlan {
    std::uint32_t offset;
    std::uint8_t number;
    std::uint8_t size;
    std::uint8_t developer_index;
  };
  struct Definition {
    bool present = false;
    bool big_endian = false;
    bool has_timestamp = false;  // a field 253 of some bytes
    bool is_record = false;
    bool is_event = false;
    bool accumulates = false;  // a field of the profile accumulates
    std::uint16_t global = 0;
    std::size_t size = 0;  // bytes of a data message after its record header
    const FitProfileMessage* profile = nullptr;
    std::string kind;
    std::vector<FieldPlan> fields;  // fields of no bytes left out
    // By position in `fields`: the timestamps that move the compressed ones on (of four bytes and
    // unsigned), and the fields whose decoding may change a running sum.
    std::vector<std::uint32_t> timestamp_fields;
    std::vector<std::uint32_t> sum_fields;
    std::vector<DeveloperFieldPlan> developer_fields;
  };
  struct DeveloperField {
    std::uint8_t base_type = 0x0D;
    std::string name;
    std::string units;
    std::optional<double> scale;
    std::optional<double> offset;
  };
  using Accumulator = RunningSum;

  // Where the components of a decoded field begin in the profile's list, and how many; by field position.
  struct Expansion {
    std::uint32_t field;
    std::uint32_t first;
    std::uint32_t count;
  };

  Status define(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t& pos);
  template <bool kSkim>
  Status read_object(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object);
  void remember_developer_field(const FitObject& data);
  // Without `out`, only the running sums move on.
  void expand_components(const FitProfileMessage& message, std::uint32_t component_first,
                         std::uint32_t component_count, const FitValue& raw, int depth, FitDecodedMessage* out);
  Accumulator& accumulator(std::uint32_t key, std::uint64_t value);
  std::uint64_t accumulate(std::uint16_t global, std::uint8_t field, std::uint64_t value, std::uint8_t bits);

  std::array<Definition, 16> definitions_;
  std::map<std::uint16_t, DeveloperField> developer_fields_;
  std::vector<Accumulator> accumulators_;
  std::vector<Expansion> expansions_;
  FitValue sum_value_;  // `carry_sums`' reading of one field
  std::optional<std::uint32_t> last_timestamp_;
  std::size_t data_end_ = 0;
  bool in_file_ = false;
};

std::uint16_t fit_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace bw::core::fit
