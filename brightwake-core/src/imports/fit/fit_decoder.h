// Our FIT byte-stream decoder: file headers, definitions, data messages, CRCs, chained files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/foundation/result.h"

namespace bw::core::fit {

struct FitProfileField;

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

enum class FitObjectKind : std::uint8_t { file_header, definition, data, crc };

struct FitObject {
  FitObjectKind kind = FitObjectKind::file_header;
  std::span<const std::uint8_t> bytes;  // the object's bytes, record header included
  std::uint16_t global = 0;
  std::uint8_t local = 0;
  std::vector<FitRawField> fields;
  std::vector<FitRawDeveloperField> developer_fields;
  // Set for a compressed-timestamp header: FIT seconds.
  std::optional<std::uint32_t> header_timestamp;
};

// Decoded fields of one message. Slots stay allocated from message to message, so their name and unit
// strings keep their room: a file holds tens of thousands of messages.
class FitDecodedFields {
 public:
  FitDecodedField& add() {
    if (count_ == slots_.size()) slots_.emplace_back();
    return slots_[count_++];
  }
  FitDecodedField& back() { return slots_[count_ - 1]; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void clear() { count_ = 0; }
  std::span<FitDecodedField> span() { return {slots_.data(), count_}; }

 private:
  std::vector<FitDecodedField> slots_;
  std::size_t count_ = 0;
};

struct FitDecodedMessage {
  std::string kind;  // the profile's message name, or "Value(n)" for a number it does not know
  bool is_record = false;
  bool is_event = false;
  FitDecodedFields fields;
};

class FitDecoder {
 public:
  // Reads the object at `pos` into `object` and moves `pos` past it; an error text on bad bytes. The
  // object's lists are reused from call to call.
  Status next(std::span<const std::uint8_t> bytes, std::size_t& pos, FitObject& object);
  // Fills `message` (its slots reused) with the profile's reading of a data message.
  Status decode(const FitObject& data, FitDecodedMessage& message);
  // Forgets definitions, developer field descriptions and running values.
  void reset();

 private:
  struct FieldDefinition {
    std::uint8_t number;
    std::uint8_t size;
    std::uint8_t base_type;
    std::uint8_t developer_index;
  };
  struct Definition {
    bool big_endian = false;
    std::uint16_t global = 0;
    std::vector<FieldDefinition> fields;
    std::vector<FieldDefinition> developer_fields;
  };
  struct DeveloperField {
    std::uint8_t base_type = 0x0D;
    std::string name;
    std::string units;
    std::optional<double> scale;
    std::optional<double> offset;
  };

  void remember_developer_field(const FitObject& data);
  void expand_components(std::uint16_t global, std::uint32_t component_first, std::uint32_t component_count,
                         const FitValue& raw, int depth, FitDecodedFields& out);
  std::uint64_t accumulate(std::uint16_t global, std::uint8_t field, std::uint64_t value, std::uint8_t bits);

  std::array<std::optional<Definition>, 16> definitions_;
  std::map<std::uint16_t, DeveloperField> developer_fields_;
  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> accumulators_;  // last, total
  std::optional<std::uint32_t> last_timestamp_;
  FitDecodedFields expanded_;
  std::vector<const FitProfileField*> profile_fields_;
  std::size_t data_end_ = 0;
  bool in_file_ = false;
};

std::uint16_t fit_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace bw::core::fit
