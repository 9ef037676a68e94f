// FIT activity import: one row per timed record, value columns per decoded field, the lossless archive.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/core/imports/great_circle.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/snapshot/packed_hex.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"
#include "fit_decoder.h"
#include "fit_import_stretches.h"

namespace bw::core {

namespace {

struct FitCounters {
  std::uint32_t recordMessages = 0;
  std::uint32_t parsedRows = 0;
  std::uint32_t recordsWithoutAbsoluteTimestamp = 0;
  std::uint32_t retainedRowsWithoutPosition = 0;
  std::uint32_t sourceCogCount = 0;
  std::uint32_t derivedCogCount = 0;
  std::uint32_t float32RoundedProjectionCount = 0;
};

void bump(std::uint32_t& n) { n = saturating_add_u32(n, 1); }

bool is_reserved_alias(std::string_view name) {
  static constexpr std::string_view kReserved[] = {
      "ts",    "sog",     "cog",      "atw",       "lat",          "lon",           "speed",
      "heading", "altitude", "timestamp", "position_lat", "position_long", "enhanced_speed", "enhanced_altitude"};
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

json::Value field_patch(std::string_view key, const FitDecodedField& field) {
  json::Object patch = json::make_object({{"showname", field.name},
                                          {"units", field.units},
                                          {"pointmode", "absolute"},
                                          {"calctravel", false},
                                          {"calcchanges", false},
                                          {"calcrate", false},
                                          {"windrecalc", false},
                                          {"addgain", 1u}});
  return json::Value(json::make_object({{"key", key}, {"patch", std::move(patch)}}));
}

std::string units_hex(std::string_view units) {
  return to_hex(ByteSpan(reinterpret_cast<const std::uint8_t*>(units.data()), units.size()));
}

std::optional<double> raw_reading(const fit::FitObject& data, std::uint8_t number) {
  for (const fit::FitRawField& f : data.fields) {
    if (f.number != number) continue;
    const auto reading = fit_value_as_f64(f.value);
    if (reading && std::isfinite(*reading)) return reading;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> raw_reading_either(const fit::FitObject& data, std::uint8_t preferred, std::uint8_t fallback) {
  if (auto r = raw_reading(data, preferred)) return r;
  return raw_reading(data, fallback);
}

// Field order of the columns: number, standard before developer, developer index, name, units, value.
bool field_before(const FitDecodedField& a, const FitDecodedField& b) {
  if (a.number != b.number) return a.number < b.number;
  if (a.developer_index.has_value() != b.developer_index.has_value()) return !a.developer_index.has_value();
  if (a.developer_index != b.developer_index) return *a.developer_index < *b.developer_index;
  if (a.name != b.name) return a.name < b.name;
  if (a.units != b.units) return a.units < b.units;
  return json::to_compact(describe_fit_field_value(a.value)) < json::to_compact(describe_fit_field_value(b.value));
}

// The fields of a message in that order, equal ones as they came: by insertion for the usual few dozen
// (no merge buffer per message), by a stable sort beyond.
void sort_fit_fields(std::vector<const FitDecodedField*>& sorted) {
  const auto before = [](const FitDecodedField* a, const FitDecodedField* b) { return field_before(*a, *b); };
  if (sorted.size() > 64) return std::stable_sort(sorted.begin(), sorted.end(), before);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const FitDecodedField* field = sorted[i];
    std::size_t j = i;
    for (; j > 0 && before(field, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
    sorted[j] = field;
  }
}

// One archived message; its row index is known only once the rows are sorted.
struct FitArchivedMessage {
  std::span<const std::uint8_t> bytes;
  std::string kind;
  std::optional<double> timestamp;
  std::optional<std::uint64_t> row_index;
  std::uint64_t segment = 0;
  std::uint16_t global = 0;
};

// The bytes of a message as lower-case hex text, quoted, straight into the archive text.
void write_fit_bytes_hex(std::span<const std::uint8_t> bytes, json::TextWriter& writer) {
  if (writer.pretty()) return writer.string(to_hex(bytes));
  std::string& out = writer.out();
  out.push_back('"');
  append_hex_elements(bytes, out);
  out.push_back('"');
}

// Messages as elements of the "messages" list in compact text, members in key order, without the
// list's brackets; written by hand, as there is one object per message of the file.
void write_archived_messages(std::span<const FitArchivedMessage> messages, std::string& out) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const FitArchivedMessage& message = messages[i];
    out += i == 0 ? "{\"bytesHex\":\"" : ",{\"bytesHex\":\"";
    append_hex_elements(message.bytes, out);
    out += "\",\"globalMessageNumber\":";
    json::write_u64(message.global, out);
    out += ",\"kind\":";
    json::write_string(message.kind, out);
    out += ",\"rowIndex\":";
    if (message.row_index) json::write_u64(*message.row_index, out);
    else out += "null";
    out += ",\"segment\":";
    json::write_u64(message.segment, out);
    out += ",\"timestampMs\":";
    if (message.timestamp) json::write_f64(*message.timestamp, out);
    else out += "null";
    out.push_back('}');
  }
}

// Room for the text of a run of messages (a kind that needs escapes may take more).
std::size_t archived_messages_text_bound(std::span<const FitArchivedMessage> messages) {
  std::size_t bound = 0;
  for (const FitArchivedMessage& message : messages) bound += message.bytes.size() * 2 + message.kind.size() + 128;
  return bound;
}

// The archive's last member, in its text and its binary form.
constexpr std::string_view kFitProjectionNote =
    "Numeric sample leaves use Float32; exact typed source values remain in this archive.";

// The opening of each kind's description in the binary form: a two-item array and the type name.
struct FitStoredHead {
  std::uint8_t bytes[32] = {};
  std::uint8_t size = 0;
};
using FitStoredHeads = std::array<FitStoredHead, static_cast<std::size_t>(FitValueKind::invalid) + 1>;

FitStoredHeads fit_stored_heads() {
  FitStoredHeads heads;
  for (std::size_t kind = 0; kind < heads.size(); ++kind) {
    Bytes head;
    put_portable_container(head, PortableTag::array, 2);
    put_portable_string(head, fit_value_type_name(static_cast<FitValueKind>(kind)));
    std::memcpy(heads[kind].bytes, head.data(), head.size());
    heads[kind].size = static_cast<std::uint8_t>(head.size());
  }
  return heads;
}

const FitStoredHeads kFitStoredHeads = fit_stored_heads();

// A sample's binary form up to its payload, by kind: the two-item array, the message index's tag and
// room for its bytes, then the description's opening; the payload's tag goes at `payload_at`. Copied
// in one move for each of the million samples, the index written over its room.
struct FitStoredSampleForm {
  std::uint8_t bytes[48] = {};
  std::uint8_t payload_at = 0;
};
constexpr std::size_t kFitStoredIndexAt = 6;
using FitStoredSampleForms = std::array<FitStoredSampleForm, static_cast<std::size_t>(FitValueKind::invalid) + 1>;

FitStoredSampleForms fit_stored_sample_forms() {
  FitStoredSampleForms forms;
  for (std::size_t kind = 0; kind < forms.size(); ++kind) {
    Bytes form;
    put_portable_container(form, PortableTag::array, 2);
    form.push_back(static_cast<std::uint8_t>(PortableTag::u64));
    form.resize(form.size() + 8);
    const FitStoredHead& head = kFitStoredHeads[kind];
    form.insert(form.end(), head.bytes, head.bytes + head.size);
    std::memcpy(forms[kind].bytes, form.data(), form.size());
    forms[kind].payload_at = static_cast<std::uint8_t>(form.size());
  }
  return forms;
}

const FitStoredSampleForms kFitStoredSampleForms = fit_stored_sample_forms();

// Nesting below the archive's root: "fields" (1), an entry (2), its "entries" (3), one sample (4), the
// sample's description (5).
constexpr int kFitSampleDescriptionDepth = 5;

// Deepest nesting inside a value (0 for one without items).
int json_value_depth(const json::Value& value) {
  int deepest = 0;
  if (value.is_array()) {
    for (const json::Value& item : value.as_array()) deepest = std::max(deepest, 1 + json_value_depth(item));
  } else if (value.is_object()) {
    for (const json::Member& m : value.as_object()) deepest = std::max(deepest, 1 + json_value_depth(m.value));
  }
  return deepest;
}

// The archive in the saved log's binary form, written from the same samples as its text: what the text
// reads as, item for item. Whatever the text's reading would refuse (a string that is not UTF-8, a list
// past the count limit) leaves the binary form unused, so that the text is read and refused as before.
class FitStoredArchive {
 public:
  explicit FitStoredArchive(bool enabled) : enabled_(enabled) {}

  void definition(std::span<const std::uint8_t> bytes, std::uint64_t first_message, std::uint16_t global,
                  std::uint8_t local) {
    if (enabled_) definitions_.push_back({bytes, first_message, global, local});
  }

  // The binary form in pieces that can be written side by side, each by its own copy of this writer and
  // joined in this order: the opening (the members before "fields" and the count of its list), runs of
  // entries, and runs of messages (the first run also writes the members before the list and opens it,
  // the last one writes the member after it). Each gives its bytes, or nothing when unusable.
  std::optional<std::vector<Bytes>> opening(std::size_t field_count, const json::Value& diagnostics,
                                            std::size_t message_count) {
    if (!enabled_ || !usable_) return std::nullopt;
    if (definitions_.size() > kPortableMaxCount || field_count > kPortableMaxCount ||
        message_count > kPortableMaxCount) {
      return std::nullopt;
    }
    Bytes out;
    begin_container(out, PortableTag::object, 8);
    put_portable_text(out, "contractName");
    put_portable_string(out, "BrightwakeFitActivityArchive");
    put_portable_text(out, "contractVersion");
    put_portable_tagged_u64(out, PortableTag::u64, 1);
    put_portable_text(out, "definitions");
    begin_container(out, PortableTag::array, definitions_.size());
    for (const FitStoredDefinition& d : definitions_) {
      begin_container(out, PortableTag::object, 4);
      put_portable_text(out, "bytesHex");
      hex_string(d.bytes, out);
      put_portable_text(out, "firstMessageIndex");
      put_portable_tagged_u64(out, PortableTag::u64, d.first_message);
      put_portable_text(out, "globalMessageNumber");
      put_portable_tagged_u64(out, PortableTag::u64, d.global);
      put_portable_text(out, "localMessageNumber");
      put_portable_tagged_u64(out, PortableTag::u64, d.local);
      deepest(3);
    }
    put_portable_text(out, "diagnostics");
    if (!tree(diagnostics, out, 1)) return std::nullopt;
    put_portable_text(out, "fields");
    begin_container(out, PortableTag::array, field_count);
    std::vector<Bytes> parts;
    parts.push_back(std::move(out));
    return parts;
  }

  std::optional<std::vector<Bytes>> fields(FitFieldArchive::const_iterator first, FitFieldArchive::const_iterator last) {
    if (!enabled_ || !usable_) return std::nullopt;
    std::vector<Bytes> parts;
    Bytes out;
    out.reserve(kPartBytes);
    for (auto it = first; it != last; ++it) {
      if (!field(it->first, it->second, out, parts)) return std::nullopt;
    }
    if (!usable_) return std::nullopt;
    parts.push_back(std::move(out));
    return parts;
  }

  std::optional<std::vector<Bytes>> messages(std::span<const FitArchivedMessage> messages, std::size_t message_count,
                                             bool first, bool last) {
    if (!enabled_ || !usable_) return std::nullopt;
    Bytes out;
    std::size_t room = 256;
    for (const FitArchivedMessage& message : messages) room += message.bytes.size() * 2 + message.kind.size() + 160;
    out.reserve(room);
    if (first) {
      put_portable_text(out, "fitProfileVersion");
      put_portable_string(out, fit::kFitProfileVersion);
      put_portable_text(out, "messages");
      begin_container(out, PortableTag::array, message_count);
    }
    if (!messages.empty()) deepest(3);
    // The members after the bytes in a buffer of their own: one insert per message.
    std::uint8_t buffer[192];
    const std::string* checked_kind = nullptr;
    for (const FitArchivedMessage& message : messages) {
      if (message.kind.size() > kMostKindBytes) return std::nullopt;
      // Messages of one kind come in runs: the last kind checked needs no second look.
      if (checked_kind == nullptr || *checked_kind != message.kind) {
        if (!validate_utf8(message.kind).ok()) return std::nullopt;
        checked_kind = &message.kind;
      }
      std::uint8_t* w = buffer;
      *w++ = static_cast<std::uint8_t>(PortableTag::object);
      w = store_u32(w, 6);
      w = stored_key(w, "bytesHex");
      out.insert(out.end(), buffer, w);
      hex_string(message.bytes, out);
      w = buffer;
      w = stored_key(w, "globalMessageNumber");
      w = stored_tagged(w, PortableTag::u64, message.global);
      w = stored_key(w, "kind");
      *w++ = static_cast<std::uint8_t>(PortableTag::string);
      w = stored_key(w, message.kind);
      w = stored_key(w, "rowIndex");
      if (message.row_index) w = stored_tagged(w, PortableTag::u64, *message.row_index);
      else *w++ = static_cast<std::uint8_t>(PortableTag::null);
      w = stored_key(w, "segment");
      w = stored_tagged(w, PortableTag::u64, message.segment);
      w = stored_key(w, "timestampMs");
      // The text writes a double in its shortest round-trip form, which reads back as the same double.
      if (message.timestamp && std::isfinite(*message.timestamp)) {
        w = stored_tagged(w, PortableTag::f64, std::bit_cast<std::uint64_t>(*message.timestamp));
      } else {
        *w++ = static_cast<std::uint8_t>(PortableTag::null);
      }
      out.insert(out.end(), buffer, w);
    }
    if (last) {
      put_portable_text(out, "projection");
      put_portable_string(out, kFitProjectionNote);
    }
    std::vector<Bytes> parts;
    parts.push_back(std::move(out));
    return parts;
  }

  // Deepest nesting written so far by this copy.
  int depth() const { return depth_; }
 private:
  struct FitStoredDefinition {
    std::span<const std::uint8_t> bytes;
    std::uint64_t first_message = 0;
    std::uint16_t global = 0;
    std::uint8_t local = 0;
  };

  static std::uint8_t* store_u32(std::uint8_t* w, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *w++ = static_cast<std::uint8_t>(v >> (8 * i));
    return w;
  }
  static std::uint8_t* store_u64(std::uint8_t* w, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(w, &v, 8);
      return w + 8;
    } else {
      for (int i = 0; i < 8; ++i) *w++ = static_cast<std::uint8_t>(v >> (8 * i));
      return w;
    }
  }
  // A key, or a string item's bytes after its tag.
  static std::uint8_t* stored_key(std::uint8_t* w, std::string_view text) {
    w = store_u32(w, static_cast<std::uint32_t>(text.size()));
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
  }
  static std::uint8_t* stored_tagged(std::uint8_t* w, PortableTag tag, std::uint64_t v) {
    *w++ = static_cast<std::uint8_t>(tag);
    return store_u64(w, v);
  }
  // A string item of decimal digits or hex, at most 20 characters.
  static std::uint8_t* short_string(std::uint8_t* w, const char* text, std::size_t size) {
    *w++ = static_cast<std::uint8_t>(PortableTag::string);
    w = store_u32(w, static_cast<std::uint32_t>(size));
    std::memcpy(w, text, size);
    return w + size;
  }

  void deepest(int depth) { depth_ = std::max(depth_, depth); }

  // Counts are known before the items (and checked against the limit), so nothing is patched later.
  static void begin_container(Bytes& out, PortableTag tag, std::size_t count) {
    put_portable_container(out, tag, static_cast<std::uint32_t>(count));
  }

  // The description of a value that is neither a string nor an array, written at `w` (room for 64
  // bytes) as the text's description reads; null for the two other kinds.
  std::uint8_t* scalar_description(FitValueKind kind, std::uint64_t bits, std::uint8_t* w) {
    if (kind == FitValueKind::string || kind == FitValueKind::array) return nullptr;
    const FitStoredHead& head = kFitStoredHeads[static_cast<std::size_t>(kind)];
    std::memcpy(w, head.bytes, sizeof head.bytes);
    deepest(kFitSampleDescriptionDepth + 1);
    return scalar_payload(kind, bits, w + head.size);
  }

  // The item after the head of such a description: 64-bit integers and instants as decimal strings,
  // floats as hex strings of their bits, other integers as numbers (negative ones signed). Inline in
  // the loop over an entry's samples.
  [[gnu::always_inline]] static std::uint8_t* scalar_payload(FitValueKind kind, std::uint64_t bits, std::uint8_t* w) {
    char digits[24];
    switch (kind) {
      case FitValueKind::timestamp:
      case FitValueKind::sint64: {
        const char* end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(bits)).ptr;
        return short_string(w, digits, static_cast<std::size_t>(end - digits));
      }
      case FitValueKind::uint64:
      case FitValueKind::uint64z: {
        const char* end = std::to_chars(digits, digits + sizeof digits, bits).ptr;
        return short_string(w, digits, static_cast<std::size_t>(end - digits));
      }
      case FitValueKind::sint8:
      case FitValueKind::sint16:
      case FitValueKind::sint32: {
        const auto v = static_cast<std::int64_t>(bits);
        *w++ = static_cast<std::uint8_t>(v < 0 ? PortableTag::i64 : PortableTag::u64);
        return store_u64(w, bits);
      }
      case FitValueKind::float32:
      case FitValueKind::float64: {
        *w++ = static_cast<std::uint8_t>(PortableTag::string);
        w = store_u32(w, kind == FitValueKind::float32 ? 8 : 16);
        return reinterpret_cast<std::uint8_t*>(put_fit_float_bits_hex(kind, bits, reinterpret_cast<char*>(w)));
      }
      case FitValueKind::invalid: *w++ = static_cast<std::uint8_t>(PortableTag::null); return w;
      default:
        *w++ = static_cast<std::uint8_t>(PortableTag::u64);
        return store_u64(w, bits);
    }
  }

  // Where the next `n` bytes go: a part past its reserved room joins `parts` and a new one begins, so
  // that nothing written moves again before the saved log takes it.
  static Bytes& room(Bytes& out, std::vector<Bytes>& parts, std::size_t n) {
    if (out.capacity() - out.size() < n) {
      parts.push_back(std::move(out));
      out = Bytes();
      out.reserve(kPartBytes);
    }
    return out;
  }

  // The entry's samples as their list, from a buffer that stays in cache.
  void samples(const FitArchiveEntry& entry, Bytes& out, std::vector<Bytes>& parts) {
    if (entry.samples.size() > kPortableMaxCount) {
      usable_ = false;
      return;
    }
    begin_container(room(out, parts, 8), PortableTag::array, entry.samples.size());
    constexpr std::size_t kBufferBytes = 4096;
    // A scalar sample's array, message index and description, with the head's padding.
    constexpr std::size_t kMostSampleBytes = 96;
    std::uint8_t buffer[kBufferBytes];
    std::uint8_t* w = buffer;
    const auto flush = [&] {
      const auto n = static_cast<std::size_t>(w - buffer);
      Bytes& to = room(out, parts, n);
      to.insert(to.end(), buffer, w);
      w = buffer;
    };
    if (!entry.samples.empty()) deepest(kFitSampleDescriptionDepth + 1);
    for (const FitArchivedSample& sample : entry.samples) {
      if (static_cast<std::size_t>(buffer + kBufferBytes - w) < kMostSampleBytes) flush();
      const FitValueKind kind = sample.kind;
      const std::uint64_t bits = sample.bits;
      const FitStoredSampleForm& form = kFitStoredSampleForms[static_cast<std::size_t>(kind)];
      std::memcpy(w, form.bytes, sizeof form.bytes);
      store_u64(w + kFitStoredIndexAt, sample.message_index);
      std::uint8_t* const start = w;
      w += form.payload_at;
      if (kind == FitValueKind::string || kind == FitValueKind::array) {
        w = start + kFitStoredIndexAt + 8;
        flush();
        description(entry.others[bits], room(out, parts, 0), kFitSampleDescriptionDepth);
      } else {
        w = scalar_payload(kind, bits, w);
      }
    }
    flush();
  }

  // A description at `depth` below the archive's root.
  void description(const FitValue& value, Bytes& out, int depth) {
    deepest(depth + 1);
    if (value.kind == FitValueKind::string) {
      const FitStoredHead& head = kFitStoredHeads[static_cast<std::size_t>(value.kind)];
      out.insert(out.end(), head.bytes, head.bytes + head.size);
      checked_string(value.text, out);
      return;
    }
    if (value.kind == FitValueKind::array) {
      const FitStoredHead& head = kFitStoredHeads[static_cast<std::size_t>(value.kind)];
      out.insert(out.end(), head.bytes, head.bytes + head.size);
      // Past either limit the text's reading refuses the archive, and so it must be read.
      if (value.items.size() > kPortableMaxCount || depth + 2 > kPortableMaxDepth) {
        usable_ = false;
        return;
      }
      begin_container(out, PortableTag::array, value.items.size());
      for (const FitValue& item : value.items) {
        std::uint8_t buffer[96];
        if (std::uint8_t* end = scalar_description(item.kind, item.bits, buffer)) {
          out.insert(out.end(), buffer, end);
          deepest(depth + 3);
        } else {
          description(item, out, depth + 2);
        }
      }
      return;
    }
    std::uint8_t buffer[96];
    out.insert(out.end(), buffer, scalar_description(value.kind, value.bits, buffer));
  }

  // A string item whose text reads back as the same bytes: UTF-8 within the length limit.
  bool checked_string(std::string_view text, Bytes& out) {
    if (text.size() > kPortableMaxStringBytes || !validate_utf8(text).ok()) {
      usable_ = false;
      return false;
    }
    put_portable_string(out, text);
    return true;
  }

  void hex_string(std::span<const std::uint8_t> bytes, Bytes& out) {
    hex_.clear();
    append_hex_elements(bytes, hex_);
    put_portable_string(out, hex_);
  }

  // A tree value at `depth` below the root, after checking what the text's reading checks.
  bool tree(const json::Value& value, Bytes& out, int depth) {
    // Strings over the length limit are refused by the encoding itself.
    if (!portable_binary_strings_readable(value)) return false;
    deepest(depth + json_value_depth(value));
    return encode_portable_binary_value(out, value).ok();
  }

  // One entry of "fields": the descriptor's members with "entries" and "identity" in key order, as the
  // text has them; the samples' chunks join `parts` between what is written around them.
  bool field(const std::string& key, const FitArchiveEntry& entry, Bytes& out, std::vector<Bytes>& parts) {
    std::size_t members = 2;
    for (const json::Member& m : entry.descriptor) members += m.key != "entries" && m.key != "identity";
    begin_container(out, PortableTag::object, members);
    bool entries_written = false;
    bool identity_written = false;
    auto write_added_before = [&](std::string_view next) {
      if (!entries_written && json::key_less("entries", next)) {
        put_portable_text(out, "entries");
        samples(entry, out, parts);
        room(out, parts, 4096);
        entries_written = true;
      }
      if (!identity_written && json::key_less("identity", next)) {
        put_portable_text(out, "identity");
        identity_written = true;
        return checked_string(key, out);
      }
      return true;
    };
    for (const json::Member& m : entry.descriptor) {
      if (m.key == "entries" || m.key == "identity") continue;
      if (!write_added_before(m.key) || !validate_utf8(m.key).ok()) return false;
      put_portable_text(out, m.key);
      if (!tree(m.value, out, 3)) return false;
    }
    if (!write_added_before("\xff")) return false;
    deepest(3);
    return true;
  }

  // Parts of the held form: large enough that joining them costs nothing, small enough to be reused
  // from the heap by the next import.
  static constexpr std::size_t kPartBytes = std::size_t{1} << 20;
  // A message kind longer than this (none is near it: profile names and "Value(n)") leaves the binary
  // form unused rather than overrun the buffer its members are gathered in.
  static constexpr std::size_t kMostKindBytes = 64;

  bool enabled_;
  bool usable_ = true;
  int depth_ = 1;
  std::vector<FitStoredDefinition> definitions_;
  std::string hex_;
};

// What remains of the archive once the file is read: the rest of its text and its binary form, written
// from what this object owns (the messages' bytes excepted), so that the caller can run it beside other
// work on the same import. The work is cut into pieces of both forms, runs of entries by sample count
// and runs of messages, taken in order by the parts that run side by side, which also join the text's
// pieces to the document as they are done.
class FitArchiveWriting {
 public:
  FitArchiveWriting(FitFieldArchive archive, std::vector<FitArchivedMessage> messages, FitStoredArchive stored,
                    std::string text, json::Value diagnostics, Executor& executor)
      : executor_(executor),
        archive_(std::move(archive)),
        messages_(std::move(messages)),
        stored_(std::move(stored)),
        text_(std::move(text)),
        diagnostics_(std::move(diagnostics)) {}

  // Plans the pieces and takes the room for the texts the other parts may write: on the thread that made
  // this object rather than on the threads running them, so that the memory, once freed, is found again
  // by the next import.
  void prepare() {
    parts_ = plan();
    std::size_t text_room = text_.size() + 512;
    for (Piece& piece : pieces_) {
      if (parts_ > 1) piece.text.reserve(piece.text_bound);
      text_room += piece.text_bound;
    }
    text_.reserve(text_room);
  }

  // What the reading leaves behind, freed by the first other part to start rather than by the thread
  // the finishing waits on (or at the latest when the archive is placed).
  void free_beside(std::shared_ptr<void> spent) { spent_ = std::move(spent); }

  // Parts worth running side by side: run(0) once and run(i) for any i > 0 as often as wanted (a call
  // with nothing left to take returns at once), side by side or one after another.
  std::size_t parts() const { return parts_; }

  // The tasks (0 .. n-1 the pieces' texts, n .. 2n-1 their binary forms) are taken in order by every
  // part alike. The texts join the document in order, appended by whichever part finishes the one the
  // document waits for, so that no part waits for another; a text taken when all before it are joined
  // is written straight into the document. A task not taken yet is taken by whoever gets to it first.
  void run(std::size_t part) {
    // The first part to start makes the index texts; the others wait for it, as every text needs them.
    std::call_once(index_texts_made_, [&] { index_texts_ = FitIndexTexts(messages_.size()); });
    if (part != 0) release_spent();
    const std::size_t count = pieces_.size();
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < 2 * count) {
      const std::size_t task = next_++;
      const bool in_place = task < count && !joining_ && joined_ == task;
      joining_ = joining_ || in_place;
      lock.unlock();
      if (in_place) {
        open_list(task);
        const std::size_t before = text_.size();
        if (list_has_items_ && !empty(pieces_[task])) text_.push_back(',');
        write_text(pieces_[task], text_);
        list_has_items_ = list_has_items_ || text_.size() > before;
        if (task + 1 == count) close_document();
      } else if (task < count) {
        write_text(pieces_[task], pieces_[task].text);
      } else {
        write_binary(pieces_[task - count]);
      }
      lock.lock();
      if (task >= count) continue;
      pieces_[task].text_done = true;
      if (in_place) {
        ++joined_;
        joining_ = false;
      }
      join_finished_texts(lock);
    }
  }

  // Every part on the executor.
  void write() {
    run_parts(executor_, parts_, [&](std::size_t part) { run(part); });
  }

  // The text as the member "org.brightwake.fit.v1" of the metadata's "extensions", and the binary form
  // (when usable), which refers to it, in `held`.
  void place(json::Value& meta, std::vector<PortableBinaryHeld>& held) {
    release_spent();
    join_binary();
    if (!meta.is_object()) meta = json::Value(json::Object());
    json::Object& object = meta.as_object();
    json::Value* extensions = object.find("extensions");
    if (!extensions || !extensions->is_object()) extensions = &object.insert("extensions", json::Object());
    const json::Value& placed =
        extensions->as_object().insert("org.brightwake.fit.v1", json::Value(json::CompactText{std::move(text_)}));
    // The pieces' texts are freed on this thread too.
    pieces_.clear();
    if (!binary_) return;
    // Known by the text's buffer, which moves with the metadata into the writer.
    binary_->text_data = placed.compact_text()->data();
    binary_->text_size = placed.compact_text()->size();
    held.push_back(std::move(*binary_));
    binary_.reset();
  }

 private:
  // A run of entries or of messages, in both forms.
  struct Piece {
    FitFieldArchive::const_iterator first, last;  // entries
    std::span<const FitArchivedMessage> messages;
    bool is_messages = false;
    std::size_t text_bound = 0;
    std::string text;
    bool text_done = false;  // written into `text` by a helper
    std::optional<std::vector<Bytes>> binary;
    int depth = 0;
  };

  void release_spent() {
    std::shared_ptr<void> spent;
    std::lock_guard<std::mutex> lock(mutex_);
    spent.swap(spent_);
  }

  // What follows the last list.
  void close_document() {
    text_ += "],\"projection\":";
    json::write_string(kFitProjectionNote, text_);
    text_.push_back('}');
  }

  // Appends the finished texts that come next to the document, unless another part does; with the
  // last one the document is closed. Called and returning with the lock held.
  void join_finished_texts(std::unique_lock<std::mutex>& lock) {
    const std::size_t count = pieces_.size();
    if (joining_) return;
    joining_ = true;
    while (joined_ < count && pieces_[joined_].text_done) {
      const std::size_t i = joined_;
      lock.unlock();
      open_list(i);
      join_text(pieces_[i]);
      if (i + 1 == count) close_document();
      lock.lock();
      ++joined_;
    }
    joining_ = false;
  }

  // Most parts at once; pieces per part, so that parts that finish early take more.
  static constexpr std::size_t kMostParts = 8;
  static constexpr std::size_t kPiecesPerPart = 3;
  // Samples and messages worth a piece of their own; fewer are written in one.
  static constexpr std::size_t kPieceSamples = 32768;
  static constexpr std::size_t kPieceMessages = 2048;

  // The pieces; returns how many parts are worth running side by side (one for a small file).
  std::size_t plan() {
    std::size_t sample_count = 0;
    for (const auto& [key, entry] : archive_) sample_count += entry.samples.size();
    const std::size_t parts = parts_worth(executor_, kMostParts, kMostParts);
    const std::size_t field_pieces =
        std::clamp<std::size_t>(sample_count / kPieceSamples, 1, parts * kPiecesPerPart);
    const std::size_t message_pieces =
        std::clamp<std::size_t>(messages_.size() / kPieceMessages, 1, parts * kPiecesPerPart);
    const std::size_t index_digits = std::to_string(messages_.size()).size();
    // Runs of entries whose samples reach the next share of the total: never empty but for an empty
    // archive, which still has one (empty) run.
    auto it = archive_.begin();
    std::size_t before = 0;
    for (std::size_t p = 0; p < field_pieces; ++p) {
      Piece piece;
      piece.first = it;
      const std::size_t goal = sample_count * (p + 1) / field_pieces;
      while (it != archive_.end() && (before < goal || it == piece.first || p + 1 == field_pieces)) {
        before += it->second.samples.size();
        piece.text_bound += fit_archive_samples_text_bound(it->second, index_digits) + it->first.size() + 256;
        ++it;
      }
      piece.last = it;
      if (piece.first != piece.last || pieces_.empty()) pieces_.push_back(std::move(piece));
    }
    const std::span<const FitArchivedMessage> messages(messages_);
    for (std::size_t p = 0; p < message_pieces; ++p) {
      Piece piece;
      piece.is_messages = true;
      const std::size_t from = messages.size() * p / message_pieces;
      const std::size_t to = messages.size() * (p + 1) / message_pieces;
      piece.messages = messages.subspan(from, to - from);
      piece.text_bound = archived_messages_text_bound(piece.messages);
      pieces_.push_back(std::move(piece));
    }
    return parts_worth(executor_, sample_count / kPieceSamples + messages_.size() / kPieceMessages + 1, kMostParts);
  }

  static bool empty(const Piece& piece) {
    return piece.is_messages ? piece.messages.empty() : piece.first == piece.last;
  }

  void write_text(const Piece& piece, std::string& out) const {
    if (piece.is_messages) return write_archived_messages(piece.messages, out);
    json::TextWriter writer(out);
    write_fit_archive_entries(piece.first, piece.last, writer, index_texts_);
  }

  void write_binary(Piece& piece) const {
    FitStoredArchive stored = stored_;
    if (piece.is_messages) {
      const bool first = piece.messages.data() == messages_.data();
      const bool last = piece.messages.data() + piece.messages.size() == messages_.data() + messages_.size();
      piece.binary = stored.messages(piece.messages, messages_.size(), first, last);
    } else {
      piece.binary = stored.fields(piece.first, piece.last);
    }
    piece.depth = stored.depth();
  }

  // What comes before the first piece of each list.
  void open_list(std::size_t i) {
    const Piece& piece = pieces_[i];
    if (i > 0 && pieces_[i - 1].is_messages == piece.is_messages) return;
    if (piece.is_messages) {
      text_ += "],\"fitProfileVersion\":";
      json::write_string(fit::kFitProfileVersion, text_);
      text_ += ",\"messages\":[";
    } else {
      text_ += ",\"fields\":[";
    }
    list_has_items_ = false;
  }

  // A piece's text written apart, after what the document holds so far.
  void join_text(const Piece& piece) {
    if (piece.text.empty()) return;
    if (list_has_items_) text_.push_back(',');
    text_ += piece.text;
    list_has_items_ = true;
  }

  void join_binary() {
    std::optional<std::vector<Bytes>> opening = stored_.opening(archive_.size(), diagnostics_, messages_.size());
    if (!opening) return;
    PortableBinaryHeld held;
    held.parts = std::move(*opening);
    held.depth = stored_.depth();
    for (Piece& piece : pieces_) {
      if (!piece.binary) return;
      for (Bytes& part : *piece.binary) held.parts.push_back(std::move(part));
      held.depth = std::max(held.depth, piece.depth);
    }
    binary_ = std::move(held);
  }

  Executor& executor_;
  FitFieldArchive archive_;
  std::vector<FitArchivedMessage> messages_;
  FitStoredArchive stored_;
  std::string text_;
  json::Value diagnostics_;
  std::vector<Piece> pieces_;
  std::size_t parts_ = 1;
  bool list_has_items_ = false;
  std::mutex mutex_;
  std::shared_ptr<void> spent_;
  std::size_t next_ = 0;  // the next task to take
  std::size_t joined_ = 0;  // texts in the document
  bool joining_ = false;  // a part is appending to the document
  std::optional<PortableBinaryHeld> binary_;
  std::once_flag index_texts_made_;
  FitIndexTexts index_texts_;
};

// Column and archive names of one decoded field identity, built once per import rather than per message.
struct FitFieldNames {
  std::string name;
  std::string units;
  std::uint8_t number = 0;
  std::optional<std::uint8_t> developer_index;
  std::uint32_t name_id = 0;  // equal for equal names: a message's fields are compared by it
  std::string field_key;
  std::string decoded_key;
  std::string alias;
  bool reserved_alias = false;
  std::uint32_t alias_slot = UINT32_MAX;
  std::vector<std::string> column_bases;  // by occurrence within a message
  std::vector<std::string> archive_keys;  // by occurrence within a message
  std::vector<FitArchiveEntry*> archive_entries;  // by occurrence, once archived
  std::vector<std::uint32_t> plain_slots;         // by occurrence: the column of a scalar value, once made
  std::vector<char> plain_key_listed;             // by occurrence: the entry's columnKeys hold the column base
  std::uint32_t last_message = UINT32_MAX;
  std::uint32_t seen_in_message = 0;
};

// One number per raw field identity: global message, standard or developer index, field number.
std::uint64_t raw_identity(std::uint16_t global, std::optional<std::uint8_t> developer_index, std::uint8_t number) {
  return (std::uint64_t{global} << 17) | (developer_index ? (1u << 16) | (std::uint32_t{*developer_index} << 8) : 0u) |
         number;
}

// Field names by raw identity, then by decoded name and units (nearly always one per identity).
struct FitFieldNameCache {
  std::unordered_map<std::uint64_t, std::vector<std::unique_ptr<FitFieldNames>>> by_identity;
  std::unordered_map<std::string, std::uint32_t> name_ids;
};

FitFieldNames& fit_field_names(FitFieldNameCache& cache, const std::string& global, std::uint16_t global_number,
                               const FitDecodedField& f) {
  auto& candidates = cache.by_identity[raw_identity(global_number, f.developer_index, f.number)];
  for (const auto& names : candidates) {
    if (names->name == f.name && names->units == f.units) return *names;
  }
  auto& names = *candidates.emplace_back(std::make_unique<FitFieldNames>());
  names.name = f.name;
  names.units = f.units;
  names.number = f.number;
  names.developer_index = f.developer_index;
  names.name_id = cache.name_ids.try_emplace(f.name, static_cast<std::uint32_t>(cache.name_ids.size())).first->second;
  names.alias = clean_csv_header(f.name);
  names.reserved_alias = is_reserved_alias(names.alias);
  names.field_key = (f.developer_index ? "fit_dev_" + std::to_string(*f.developer_index) + "_" +
                                             std::to_string(f.number) + "_"
                                       : "fit_record_" + std::to_string(f.number) + "_") +
                    names.alias + "_" + units_hex(f.units);
  names.decoded_key = "decoded:" + global + ":" +
                      (f.developer_index ? "Some(" + std::to_string(*f.developer_index) + ")" : "None") + ":" +
                      std::to_string(f.number) + ":" + f.name + ":" + f.units;
  return names;
}

// Names and archive entries by local message type and position in the message: a definition fixes the
// raw fields' identities, and nearly always the decoded ones', so the maps are asked once per position.
struct FitLocalSlots {
  std::vector<FitArchiveEntry*> raw;
  std::vector<FitArchiveEntry*> developer;
  std::vector<FitFieldNames*> names;
  // By position: what named the decoded field whose names were last found equal to `names`' (none
  // when nothing did). A field named from the same profile entry bears the same name and units.
  std::vector<const void*> named_from;
  void clear() {
    raw.clear();
    developer.clear();
    names.clear();
    named_from.clear();
  }
};

template <typename T>
T& fit_local_slot(std::vector<T>& slots, std::size_t position) {
  if (slots.size() <= position) slots.resize(position + 1, T{});
  return slots[position];
}

// Value columns of the rows as they are appended, one per key. A column remembers the last row that set
// it, so a key set twice in one row is seen without a map per row.
class FitRowColumns {
 public:
  std::uint32_t slot(const std::string& key) {
    auto [it, added] = slots_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) {
      keys_.push_back(key);
      values_.emplace_back();
      stamps_.push_back(0);
      patched_.push_back(0);
    }
    return it->second;
  }
  std::optional<std::uint32_t> find(const std::string& key) const {
    auto it = slots_.find(key);
    if (it == slots_.end()) return std::nullopt;
    return it->second;
  }
  const std::string& key(std::uint32_t slot) const { return keys_[slot]; }
  // False when the row holds the key already.
  bool insert(std::uint32_t slot, std::uint32_t row, float value) {
    if (stamps_[slot] == row + 1) return false;
    set(slot, row, value);
    return true;
  }
  void set(std::uint32_t slot, std::uint32_t row, float value) {
    std::vector<float>& column = values_[slot];
    // Grown ahead, as rows come one by one; `finish` cuts every column to the row count.
    if (column.size() <= row) column.resize(std::max<std::size_t>(row + 1, column.size() * 2), absent_f32());
    column[row] = value;
    stamps_[slot] = row + 1;
  }
  // The key's registry patch from the first field that fills the column, unless one is there already.
  void patch_once(std::uint32_t slot, const FitDecodedField& field, std::map<std::string, json::Value>& patches) {
    if (patched_[slot]) return;
    patched_[slot] = 1;
    if (!patches.contains(keys_[slot])) patches.emplace(keys_[slot], field_patch(keys_[slot], field));
  }
  // Takes `part`'s columns for the rows from `rows` on, `part_rows` of them; a column new here is absent
  // in the rows before. `total_rows`: the rows of all parts, room for which is made once.
  void append(FitRowColumns& part, std::size_t rows, std::size_t part_rows, std::size_t total_rows) {
    for (std::uint32_t p = 0; p < part.keys_.size(); ++p) {
      std::vector<float>& column = values_[slot(part.keys_[p])];
      column.reserve(total_rows);
      const std::vector<float>& from = part.values_[p];
      column.resize(rows, absent_f32());
      column.insert(column.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), part_rows)));
    }
  }
  // Every column at `rows` values in the given row order (absent where a row lacks the key).
  void finish(std::size_t rows, std::span<const std::uint32_t> order) {
    std::vector<float> sorted;
    for (std::vector<float>& column : values_) {
      column.resize(rows, absent_f32());
      if (order.empty()) continue;
      sorted.resize(rows);
      for (std::size_t i = 0; i < rows; ++i) sorted[i] = column[order[i]];
      column.swap(sorted);
    }
  }
  std::vector<float>& values(std::uint32_t slot) { return values_[slot]; }
  // Slots in ascending byte order of their keys.
  std::vector<std::uint32_t> slots_by_key() const {
    std::vector<std::uint32_t> order(keys_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    return order;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> slots_;
  std::vector<std::string> keys_;
  std::vector<std::vector<float>> values_;
  std::vector<std::uint32_t> stamps_;
  std::vector<char> patched_;
};

// Where the definitions go as they are read: the archive text and its binary form, in file order.
struct FitDefinitionSink {
  FitStoredArchive& stored;
  json::TextWriter& writer;

  void add(const fit::FitObject& o, std::uint64_t first_message) {
    stored.definition(o.bytes, first_message, o.global, o.local);
    writer.element();
    writer.begin_object();
    writer.key("bytesHex");
    write_fit_bytes_hex(o.bytes, writer);
    writer.key("firstMessageIndex");
    writer.u64(first_message);
    writer.key("globalMessageNumber");
    writer.u64(o.global);
    writer.key("localMessageNumber");
    writer.u64(o.local);
    writer.end_object();
  }
};

// What reading messages builds, for a stretch of the file or for the stretches joined.
struct FitReading {
  FitFieldArchive archive;
  std::vector<FitArchivedMessage> messages;
  std::vector<FitActivityRow> rows;
  FitRowColumns columns;
  std::map<std::string, json::Value> patches;
  FitCounters counters;
};

// One stretch of the file's objects read on its own: from the object at `begin` to the first object
// boundary at or after `end`, with the decoder as it stands at `begin`, message indexes counted from the
// file's first data message. Segments and rows are counted within the stretch; the stretches are joined
// in file order after.
struct FitStretch : FitReading {
  fit::FitDecoder decoder;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint32_t first_message = 0;

  std::uint64_t segment = 0;  // segments begun within the stretch
  std::optional<double> first_row_ts;
  std::optional<double> last_row_ts;
  std::size_t first_row_message = 0;  // in `messages`: the message of the first row
  Status status;
};

// Reads the stretch's objects; the definitions also go to `definitions` when given. Stops at the first
// failure, which `stretch.status` then holds.
Status read_fit_stretch(std::span<const std::uint8_t> bytes, std::string_view file_name, FitStretch& s,
                        FitDefinitionSink* definitions) {
  fit::FitDecoder& decoder = s.decoder;
  FitFieldArchive& archive = s.archive;
  std::vector<FitArchivedMessage>& messages = s.messages;
  std::vector<FitActivityRow>& rows = s.rows;
  FitRowColumns& columns = s.columns;
  std::map<std::string, json::Value>& patches = s.patches;
  FitCounters& counters = s.counters;
  std::uint64_t& segment = s.segment;
  std::optional<double>& last_row_ts = s.last_row_ts;
  std::vector<FitNumericLeaf> leaves;
  FitFieldNameCache name_cache;
  std::vector<FitFieldNames*> field_names;  // by position in the decoded message
  std::vector<std::pair<std::uint32_t, std::uint32_t>> name_counts;  // by name id: message, standard fields
  std::vector<const FitDecodedField*> sorted;
  std::unordered_map<std::uint64_t, FitArchiveEntry*> raw_entries;
  std::array<FitLocalSlots, 16> local_slots;
  std::vector<std::string> column_keys;
  std::string leaf_key;
  const std::string no_path;
  const std::uint32_t sog_slot = columns.slot("sog");
  const std::uint32_t altitude_slot = columns.slot("altitude");

  std::size_t pos = s.begin;
  // One object and one decoded message, refilled for every message of the stretch.
  fit::FitObject o;
  fit::FitDecodedMessage decoded;
  while (pos < s.end) {
    if (auto read = decoder.next(bytes, pos, o); !read.ok()) {
      return fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
    }
    if (o.kind == fit::FitObjectKind::file_header) continue;
    if (o.kind == fit::FitObjectKind::crc) {
      decoder.reset();
      ++segment;
      continue;
    }
    if (o.kind == fit::FitObjectKind::definition) {
      local_slots[o.local].clear();
      if (definitions) definitions->add(o, s.first_message + messages.size());
      continue;
    }
    const auto m = static_cast<std::uint32_t>(s.first_message + messages.size());
    const std::string global = std::to_string(o.global);
    FitLocalSlots& slots = local_slots[o.local];
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
      const fit::FitRawField& f = o.fields[i];
      FitArchiveEntry*& entry = fit_local_slot(slots.raw, i);
      if (!entry) entry = raw_entries[raw_identity(o.global, std::nullopt, f.number)];
      if (entry) {
        entry->add(m, f.value);
        continue;
      }
      std::string key = "raw:" + global + ":standard:" + std::to_string(f.number);
      archive_fit_field_sample(archive, key,
                               json::make_object({{"stage", "raw"},
                                                  {"globalMessageNumber", std::uint32_t{o.global}},
                                                  {"number", std::uint32_t{f.number}}}),
                               m, f.value);
      entry = &archive.find(key)->second;
      raw_entries[raw_identity(o.global, std::nullopt, f.number)] = entry;
    }
    for (std::size_t i = 0; i < o.developer_fields.size(); ++i) {
      const fit::FitRawDeveloperField& f = o.developer_fields[i];
      FitArchiveEntry*& entry = fit_local_slot(slots.developer, i);
      if (!entry) entry = raw_entries[raw_identity(o.global, f.developer_index, f.number)];
      if (entry) {
        entry->add(m, f.value);
        continue;
      }
      std::string key = "raw:" + global + ":developer:" + std::to_string(f.developer_index) + ":" + std::to_string(f.number);
      archive_fit_field_sample(
          archive, key,
          json::make_object({{"stage", "raw"},
                             {"globalMessageNumber", std::uint32_t{o.global}},
                             {"number", std::uint32_t{f.number}},
                             {"developerDataIndex", std::uint32_t{f.developer_index}}}),
          m, f.value);
      entry = &archive.find(key)->second;
      raw_entries[raw_identity(o.global, f.developer_index, f.number)] = entry;
    }
    if (auto read = decoder.decode(o, decoded); !read.ok()) {
      return fail("FIT profile decode failed for " + std::string(file_name) + ": " + read.error());
    }
    const std::span<FitDecodedField> fields = decoded.fields.span();

    std::optional<double> timestamp;
    for (const FitDecodedField& f : fields) {
      if (f.name != "timestamp" || f.developer_index) continue;
      if (f.value.kind == FitValueKind::timestamp) timestamp = static_cast<double>(static_cast<std::int64_t>(f.value.bits));
      break;
    }
    if (decoded.is_event) {
      for (const FitDecodedField& f : fields) {
        if (f.name != "event" || f.developer_index) continue;
        if (f.value.kind == FitValueKind::string && f.value.text == "timer") ++segment;
        break;
      }
    }
    const bool timed_record = decoded.is_record && timestamp.has_value();

    sorted.clear();
    for (const FitDecodedField& f : fields) sorted.push_back(&f);
    sort_fit_fields(sorted);

    FitActivityRow row;
    const auto row_id = static_cast<std::uint32_t>(rows.size());
    field_names.assign(fields.size(), nullptr);
    for (const FitDecodedField* fp : sorted) {
      const FitDecodedField& f = *fp;
      const auto position = static_cast<std::size_t>(fp - fields.data());
      FitFieldNames*& cached = fit_local_slot(slots.names, position);
      const void*& cached_from = fit_local_slot(slots.named_from, position);
      const void* from = position < decoded.named_from.size() ? decoded.named_from[position] : nullptr;
      if (!cached || cached->number != f.number || cached->developer_index != f.developer_index ||
          ((from == nullptr || from != cached_from) && (cached->name != f.name || cached->units != f.units))) {
        cached = &fit_field_names(name_cache, global, o.global, f);
      }
      cached_from = from;
      FitFieldNames& names = *cached;
      field_names[position] = &names;
      if (names.last_message != m) {
        names.last_message = m;
        names.seen_in_message = 0;
      }
      const std::uint32_t occurrence = names.seen_in_message++;
      if (occurrence >= names.column_bases.size()) {
        names.column_bases.push_back(occurrence == 0 ? names.field_key
                                                     : names.field_key + "_decoded_variant_" + std::to_string(occurrence));
        names.archive_keys.push_back(names.decoded_key + ":variant:" + std::to_string(occurrence));
        names.archive_entries.push_back({});
        names.plain_slots.push_back(UINT32_MAX);
        names.plain_key_listed.push_back(0);
      }
      const std::string& column_base = names.column_bases[occurrence];
      leaves.clear();
      if (f.value.kind == FitValueKind::array) {
        collect_fit_numeric_leaves(f.value, no_path, leaves);
      } else if (const auto reading = fit_value_as_f64(f.value); reading && std::isfinite(*reading)) {
        // A scalar's one leaf, without the walk.
        leaves.push_back({std::string(), &f.value, *reading});
      }
      const std::string& archive_key = names.archive_keys[occurrence];
      FitArchiveEntry*& entry = names.archive_entries[occurrence];
      // The usual case: at most one scalar leaf, whose column key the entry lists already.
      const bool scalar = leaves.empty() || (leaves.size() == 1 && leaves.front().path.empty());
      const bool plain_key = timed_record && !leaves.empty() &&
                             std::isfinite(static_cast<float>(leaves.front().reading));
      if (entry && scalar && (!plain_key || names.plain_key_listed[occurrence])) {
        entry->add(m, f.value);
      } else {
        column_keys.clear();
        if (timed_record) {
          for (const FitNumericLeaf& leaf : leaves) {
            if (std::isfinite(static_cast<float>(leaf.reading))) column_keys.push_back(column_base + leaf.path);
          }
        }
        if (!entry || !append_fit_field_sample(*entry, column_keys, m, f.value)) {
          archive_fit_field_sample(
            archive, archive_key,
            json::make_object({{"stage", "decoded"},
                               {"globalMessageNumber", std::uint32_t{o.global}},
                               {"number", std::uint32_t{f.number}},
                               {"developerDataIndex",
                                f.developer_index ? json::Value(std::uint32_t{*f.developer_index}) : json::Value()},
                               {"name", f.name},
                               {"units", f.units},
                               {"columnKeys", json::Array(column_keys.begin(), column_keys.end())},
                               {"decoderVariant", occurrence}}),
            m, f.value);
          entry = &archive.find(archive_key)->second;
        }
        if (std::find(column_keys.begin(), column_keys.end(), column_base) != column_keys.end()) {
          names.plain_key_listed[occurrence] = 1;
        }
      }
      if (!timed_record) continue;
      for (const FitNumericLeaf& leaf : leaves) {
        const double x = leaf.reading;
        const auto v = static_cast<float>(x);
        if (!std::isfinite(v)) continue;
        if (static_cast<double>(v) != x) bump(counters.float32RoundedProjectionCount);
        std::uint32_t slot;
        if (leaf.path.empty()) {
          // A plain value: its column is the base name, looked up once per import.
          if (names.plain_slots[occurrence] == UINT32_MAX) names.plain_slots[occurrence] = columns.slot(column_base);
          slot = names.plain_slots[occurrence];
        } else {
          leaf_key.assign(column_base).append(leaf.path);
          slot = columns.slot(leaf_key);
        }
        if (!columns.insert(slot, row_id, v)) return fail("FIT field column collision: " + columns.key(slot));
        columns.patch_once(slot, f, patches);
      }
      auto checked = check_fit_source_cog(f, row.source_course);
      if (!checked.ok()) return std::move(checked).failure();
    }

    std::optional<std::uint64_t> row_index;
    if (decoded.is_record) {
      bump(counters.recordMessages);
      if (!timestamp) {
        bump(counters.recordsWithoutAbsoluteTimestamp);
      } else {
        if (last_row_ts && *last_row_ts > *timestamp) ++segment;
        const auto lat = fit_field_number(fields, "position_lat");
        const auto lon = fit_field_number(fields, "position_long");
        if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
          row.lat = *lat;
          row.lon = *lon;
        } else {
          bump(counters.retainedRowsWithoutPosition);
          row.lat = row.lon = std::nan("");
        }
        if (const auto speed = raw_reading_either(o, 73, 6)) {
          const auto sog = static_cast<float>(*speed / 1000.0 * kKnotsPerMetrePerSecond);
          if (std::isfinite(sog)) columns.set(sog_slot, row_id, sog);
        }
        if (const auto altitude = raw_reading_either(o, 78, 2)) {
          const auto metres = static_cast<float>(*altitude / 5.0 - 500.0);
          if (std::isfinite(metres)) columns.set(altitude_slot, row_id, metres);
        }
        // How many standard fields of the message bear each name, counted once rather than per field.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].developer_index) continue;
          const std::uint32_t id = field_names[i]->name_id;
          if (id >= name_counts.size()) name_counts.resize(id + 1, {UINT32_MAX, 0});
          if (name_counts[id].first != m) name_counts[id] = {m, 0};
          ++name_counts[id].second;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const FitDecodedField& f = fields[i];
          if (f.developer_index || field_names[i]->reserved_alias) continue;
          FitFieldNames& names = *field_names[i];
          if (name_counts[names.name_id].second != 1) continue;
          const auto reading = fit_value_as_f64(f.value);
          if (!reading || !std::isfinite(*reading) || !std::isfinite(static_cast<float>(*reading))) continue;
          if (names.alias_slot == UINT32_MAX) names.alias_slot = columns.slot(names.alias);
          if (!columns.insert(names.alias_slot, row_id, static_cast<float>(*reading))) {
            return fail("FIT activity alias collision: " + names.alias);
          }
          columns.patch_once(names.alias_slot, f, patches);
        }
        row.timestamp = *timestamp;
        row.message_index = m;
        row.segment = segment;
        row_index = rows.size();
        if (rows.empty()) {
          s.first_row_ts = *timestamp;
          s.first_row_message = messages.size();
        } else if (FitActivityRow& before = rows.back(); before.has_position() && row.has_position()) {
          // The course derivation needs little else than these bearings: here they are spread over the
          // reading parts.
          before.next_bearing = great_circle_bearing_deg(before.lat, before.lon, row.lat, row.lon);
          before.next_bearing_known = true;
        }
        rows.push_back(std::move(row));
        last_row_ts = *timestamp;
      }
    }
    messages.push_back({o.bytes, decoded.kind, timestamp, row_index, segment, o.global});
  }
  return {};
}

// A file of fewer bytes than two of these is read in one stretch: below that the parts cost more than
// they save.
constexpr std::size_t kFitStretchBytes = 64 * 1024;
// The most parts reading stretches at once.
constexpr std::size_t kMostFitStretches = 8;
// Stretches per part, each of at least half the bytes above: a part that starts late or reads a dense
// stretch takes fewer.
constexpr std::size_t kFitStretchesPerPart = 2;

std::size_t fit_stretch_count(std::size_t bytes, const Executor& executor) {
  const std::size_t parts = parts_worth(executor, bytes / kFitStretchBytes, kMostFitStretches);
  if (parts <= 1) return 1;
  return std::min(bytes / (kFitStretchBytes / 2), parts * kFitStretchesPerPart);
}

// How far the join of the stretches has come.
constexpr std::uint32_t kJoinWaits = 0, kJoinRows = 1, kJoinEntries = 2, kJoinSkipped = 3;

// Where each stretch begins, found by a walk over the file's objects while the stretches are read: every
// object skimmed (the running sums carried on, no values kept), the data messages counted and the
// definitions written, and at the first object boundary past each stretch's first byte its start
// published (the decoder copied). A skim fails only where a full read fails, and ends the walk: the
// stretch holding the object reads it and fails the same way, and the stretches after it never begin.
// The file CRC is for the stretch holding the file header to check.
class FitStretchPlan {
 public:
  explicit FitStretchPlan(std::vector<FitStretch>& stretches) : stretches_(stretches), states_(stretches.size()) {}

  Status walk(std::span<const std::uint8_t> bytes, std::string_view file_name, FitDefinitionSink& definitions) {
    fit::FitDecoder decoder;
    fit::FitObject o;
    std::uint32_t messages = 0;
    std::size_t pos = 0;
    std::size_t next = 0;
    Status status;
    while (pos < bytes.size()) {
      // A stretch that ends before its first object begins here too, with nothing to read.
      for (; next < stretches_.size() && pos >= stretches_[next].begin; ++next) {
        FitStretch& s = stretches_[next];
        s.decoder = decoder;
        s.begin = pos;
        s.first_message = messages;
        settle(next, kBegun);
      }
      if (auto read = decoder.skim(bytes, pos, o); !read.ok()) {
        status = fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
        break;
      }
      if (o.kind == fit::FitObjectKind::crc) {
        decoder.reset();
      } else if (o.kind == fit::FitObjectKind::definition) {
        definitions.add(o, messages);
      } else if (o.kind == fit::FitObjectKind::data) {
        decoder.carry_sums(o);
        ++messages;
      }
    }
    for (; next < stretches_.size(); ++next) settle(next, kNeverBegun);
    return status;
  }

  // Waits until stretch `k` has begun or the walk has ended; false when the stretch never began.
  bool wait(std::size_t k) {
    std::uint32_t state;
    while ((state = states_[k].load(std::memory_order_acquire)) == kWaiting) states_[k].wait(kWaiting, std::memory_order_acquire);
    return state == kBegun;
  }

 private:
  static constexpr std::uint32_t kWaiting = 0, kBegun = 1, kNeverBegun = 2;

  // Each stretch has its own state, so that settling one wakes only the thread waiting for it (32 bits:
  // the size the futex waits on directly; smaller atomics share a waiting list).
  void settle(std::size_t k, std::uint32_t state) {
    states_[k].store(state, std::memory_order_release);
    states_[k].notify_one();
  }

  std::vector<FitStretch>& stretches_;
  std::vector<std::atomic<std::uint32_t>> states_;
};

// One entry from the same key's entries of the stretches, in file order: their samples one after the
// other, the first one's descriptor with the column keys of all (as archiving sample by sample makes it).
void join_fit_archive_entries(std::span<FitArchiveEntry* const> from, FitArchiveEntry& into) {
  if (from.size() == 1) {
    into = std::move(*from.front());
    return;
  }
  into.descriptor = std::move(from.front()->descriptor);
  const json::Value* keys = into.descriptor.find("columnKeys");
  if (keys && keys->is_array()) {
    for (FitArchiveEntry* entry : from.subspan(1)) {
      const json::Value* other = entry->descriptor.find("columnKeys");
      if (!other || !other->is_array() || other->as_array() == keys->as_array()) continue;
      unite_fit_column_keys(into.descriptor, *other);
      keys = into.descriptor.find("columnKeys");
    }
  }
  std::size_t samples = 0, others = 0;
  for (const FitArchiveEntry* entry : from) {
    samples += entry->samples.size();
    others += entry->others.size();
  }
  into.samples.reserve(samples);
  into.others.reserve(others);
  into.text_most = 2;
  for (FitArchiveEntry* entry : from) {
    into.text_most += entry->text_most - 2;
    if (entry->others.empty()) {
      into.samples.insert(into.samples.end(), entry->samples.begin(), entry->samples.end());
    } else {
      // A string's or an array's sample gives its place among the entry's others.
      const std::uint64_t before = into.others.size();
      for (FitArchivedSample sample : entry->samples) {
        if (sample.kind == FitValueKind::string || sample.kind == FitValueKind::array) sample.bits += before;
        into.samples.push_back(sample);
      }
      std::move(entry->others.begin(), entry->others.end(), std::back_inserter(into.others));
    }
    std::vector<FitArchivedSample>().swap(entry->samples);
  }
}

// The stretches read as one file: messages, rows and columns one after the other (segments carried on,
// row numbers moved on), the archive's entries joined by key, patches of the first stretch that made
// one, counters summed.
class FitStretchJoin {
 public:
  // `entry_tasks`: how many tasks join the entries, in runs of about as many samples each.
  FitStretchJoin(std::vector<FitStretch>& stretches, std::size_t entry_tasks)
      : stretches_(stretches), entry_tasks_(std::max<std::size_t>(entry_tasks, 1)) {}

  // Where each stretch's messages and rows go, and the counters; before the row tasks.
  void plan_rows() {
    places_.reserve(stretches_.size());
    std::uint64_t segment = 0;
    std::optional<double> last_row_ts;
    std::size_t rows = 0;
    for (const FitStretch& s : stretches_) {
      // The first row of a stretch begins a segment when its time goes back from the row before it.
      const std::uint64_t back = last_row_ts && s.first_row_ts && *last_row_ts > *s.first_row_ts ? 1 : 0;
      places_.push_back({segment, back, rows});
      segment += s.segment + back;
      if (s.last_row_ts) last_row_ts = s.last_row_ts;
      rows += s.rows.size();
      message_count_ += s.messages.size();
      const auto add = [](std::uint32_t& to, std::uint32_t n) { to = saturating_add_u32(to, n); };
      FitCounters& counters = joined_.counters;
      add(counters.recordMessages, s.counters.recordMessages);
      add(counters.parsedRows, s.counters.parsedRows);
      add(counters.recordsWithoutAbsoluteTimestamp, s.counters.recordsWithoutAbsoluteTimestamp);
      add(counters.retainedRowsWithoutPosition, s.counters.retainedRowsWithoutPosition);
      add(counters.sourceCogCount, s.counters.sourceCogCount);
      add(counters.derivedCogCount, s.counters.derivedCogCount);
      add(counters.float32RoundedProjectionCount, s.counters.float32RoundedProjectionCount);
    }
    row_count_ = rows;
  }

  // Where each key's entries go; before the entry tasks.
  void prepare_entries() {
    // The entries of each key, in file order.
    for (FitStretch& s : stretches_) {
      for (auto& [key, entry] : s.archive) by_key_[key].push_back(&entry);
    }
    joins_.reserve(by_key_.size());
    for (const auto& [key, from] : by_key_) {
      FitArchiveEntry& into = joined_.archive.emplace_hint(joined_.archive.end(), std::string(key), FitArchiveEntry{})->second;
      std::size_t samples = 0;
      for (const FitArchiveEntry* entry : from) samples += entry->samples.size();
      joins_.push_back({from, &into, samples});
      sample_count_ += samples;
    }
  }

  // The row tasks come first (messages and patches, rows, columns), then the entry tasks. Each task runs
  // once, in any order, side by side with the others.
  static constexpr std::size_t kRowTasks = 3;
  std::size_t tasks() const { return kRowTasks + entry_tasks_; }

  void run(std::size_t task) {
    switch (task) {
      case 0: return join_messages();
      case 1: return join_rows();
      case 2: return join_columns();
      default: return join_entries(task - kRowTasks);
    }
  }

  // What the tasks have joined so far (the rows, messages and columns once the row tasks are done).
  FitReading& joined() { return joined_; }
  // The stretches joined, once every task has run.
  FitReading take() { return std::move(joined_); }

 private:
  struct Place {
    std::uint64_t segment = 0;  // segments before the stretch
    std::uint64_t back = 0;     // 1 when its first row begins a segment
    std::size_t row_offset = 0;
  };
  struct Join {
    std::span<FitArchiveEntry* const> from;
    FitArchiveEntry* into;
    std::size_t samples;
  };

  void join_messages() {
    joined_.messages.reserve(message_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      FitStretch& s = stretches_[k];
      const Place& place = places_[k];
      for (std::size_t i = 0; i < s.messages.size(); ++i) {
        FitArchivedMessage& message = s.messages[i];
        message.segment += place.segment + (i >= s.first_row_message ? place.back : 0);
        if (message.row_index) *message.row_index += place.row_offset;
        joined_.messages.push_back(std::move(message));
      }
      joined_.patches.merge(s.patches);
    }
  }

  void join_rows() {
    joined_.rows.reserve(row_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      const std::uint64_t segment = places_[k].segment + places_[k].back;
      for (FitActivityRow& row : stretches_[k].rows) {
        row.segment += segment;
        joined_.rows.push_back(std::move(row));
      }
    }
  }

  void join_columns() {
    joined_.columns = std::move(stretches_.front().columns);
    for (std::size_t k = 1; k < stretches_.size(); ++k) {
      joined_.columns.append(stretches_[k].columns, places_[k].row_offset, stretches_[k].rows.size(), row_count_);
    }
  }

  void join_entries(std::size_t task) {
    const std::size_t low = sample_count_ / entry_tasks_ * task;
    const std::size_t high = task + 1 == entry_tasks_ ? SIZE_MAX : sample_count_ / entry_tasks_ * (task + 1);
    std::size_t before = 0;
    for (const Join& join : joins_) {
      if (before >= low && before < high) join_fit_archive_entries(join.from, *join.into);
      before += join.samples;
    }
  }

  std::vector<FitStretch>& stretches_;
  std::size_t entry_tasks_;
  FitReading joined_;
  std::vector<Place> places_;
  std::size_t row_count_ = 0;
  std::size_t message_count_ = 0;
  std::map<std::string_view, std::vector<FitArchiveEntry*>> by_key_;
  std::vector<Join> joins_;
  std::size_t sample_count_ = 0;
};

// The rows in time order with their courses, and the record's columns from them. Reads and changes
// the reading's rows, messages, columns, patches and counters, not its archive.
Result<CanonicalImportRecord> fit_record_of_rows(FitReading& reading) {
  std::vector<FitArchivedMessage>& messages = reading.messages;
  std::vector<FitActivityRow>& rows = reading.rows;
  FitRowColumns& columns = reading.columns;
  std::map<std::string, json::Value>& patches = reading.patches;
  FitCounters& counters = reading.counters;
  if (rows.empty()) {
    return fail(std::string("FIT contains no records with absolute timestamps; no timed activity log can be represented."));
  }
  // Rows in time order (equal times keep file order); the columns follow the same order.
  const std::size_t n = rows.size();
  std::vector<std::uint32_t> order;
  const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return rows[a].timestamp < rows[b].timestamp; };
  if (!std::is_sorted(rows.begin(), rows.end(),
                      [](const FitActivityRow& a, const FitActivityRow& b) { return a.timestamp < b.timestamp; })) {
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), earlier);
    std::vector<FitActivityRow> sorted_rows;
    sorted_rows.reserve(n);
    for (std::uint32_t i : order) {
      sorted_rows.push_back(std::move(rows[i]));
      sorted_rows.back().next_bearing_known = false;  // its next row may be another now
    }
    rows = std::move(sorted_rows);
  }
  for (std::size_t i = 0; i < n; ++i) {
    messages[rows[i].message_index].row_index = i;
  }
  columns.finish(n, order);
  const std::vector<std::optional<double>> derived = derive_fit_courses(rows);
  std::optional<std::uint32_t> cog_slot, flag_slot;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double>& course = rows[i].source_course ? rows[i].source_course : derived[i];
    if (!course) continue;
    if (!cog_slot) {
      cog_slot = columns.slot("cog");
      flag_slot = columns.slot("fit_cog_derived");
      columns.values(*cog_slot).resize(n, absent_f32());
      columns.values(*flag_slot).resize(n, absent_f32());
    }
    columns.values(*cog_slot)[i] = static_cast<float>(*course);
    columns.values(*flag_slot)[i] = rows[i].source_course ? 0.0f : 1.0f;
    bump(rows[i].source_course ? counters.sourceCogCount : counters.derivedCogCount);
  }
  if (counters.sourceCogCount + counters.derivedCogCount > 0) patches["fit_cog_derived"] = fit_cog_derived_patch();
  counters.parsedRows = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));

  CanonicalImportRecord record;
  std::vector<double> ts(n), lat(n), lon(n);
  for (std::size_t i = 0; i < n; ++i) {
    ts[i] = rows[i].timestamp;
    lat[i] = rows[i].lat;
    lon[i] = rows[i].lon;
  }
  for (std::uint32_t slot : columns.slots_by_key()) {
    add_float32_value_column(columns.key(slot), std::move(columns.values(slot)), record.schemaColumns,
                             record.valueColumns);
  }
  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

// The import. With `held` the archive is left there to be written by the caller, its binary form for
// the saved log too; without it the record's metadata holds the archive's text. The file is read in
// `stretch_count` stretches run as parts on `executor` (0: as many as its size is worth).
Result<CanonicalImportRecord> read_fit_activity(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch,
                                                std::unique_ptr<FitArchiveWriting>* held, std::size_t stretch_count,
                                                Executor& executor) {
  if (bytes.empty()) return fail(std::string("FIT import bytes are empty."));
  FitStoredArchive stored(held != nullptr);
  // The archive document is written as the file is read; its members in key order.
  std::string archive_text;
  json::TextWriter archive_writer(archive_text);
  archive_writer.begin_object();
  archive_writer.key("contractName");
  archive_writer.string("BrightwakeFitActivityArchive");
  archive_writer.key("contractVersion");
  archive_writer.u64(1);
  archive_writer.key("definitions");
  archive_writer.begin_array();
  FitDefinitionSink definitions{stored, archive_writer};
  if (stretch_count == 0) stretch_count = fit_stretch_count(bytes.size(), executor);
  std::vector<FitStretch> stretches(std::max<std::size_t>(stretch_count, 1));
  Status planned;
  FitReading joined;
  std::optional<Result<CanonicalImportRecord>> ordered;
  if (stretches.size() == 1) {
    stretches.front().end = bytes.size();
    stretches.front().status = read_fit_stretch(bytes, file_name, stretches.front(), &definitions);
  } else {
    // Stretch k from the first object at or after its share of the bytes; the walk moves `begin` to it.
    for (std::size_t k = 0; k < stretches.size(); ++k) {
      stretches[k].begin = bytes.size() / stretches.size() * k;
      stretches[k].end = k + 1 < stretches.size() ? bytes.size() / stretches.size() * (k + 1) : bytes.size();
    }
    FitStretchPlan plan(stretches);
    const std::size_t parts = parts_worth(executor, stretches.size(), kMostFitStretches);
    FitStretchJoin join(stretches, parts - 1);
    // Part 0 walks; every part then takes the next stretch not taken yet, so that a part that starts
    // late or reads a dense stretch takes fewer. The last to finish (the walk counts as one)
    // plans the join and lets the row tasks start while it prepares the entries'; every part then
    // takes the join's tasks in turn.
    std::atomic<std::size_t> next_stretch{0}, next_task{0}, row_tasks_left{FitStretchJoin::kRowTasks};
    std::atomic<std::size_t> unfinished{stretches.size() + 1};
    std::atomic<std::uint32_t> joining{kJoinWaits};
    const auto publish = [&](std::uint32_t state) {
      joining.store(state, std::memory_order_release);
      joining.notify_all();
    };
    const auto await = [&](std::uint32_t from) {
      std::uint32_t state;
      while ((state = joining.load(std::memory_order_acquire)) == from) joining.wait(from, std::memory_order_acquire);
      return state;
    };
    const auto finished_one = [&] {
      if (unfinished.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      bool ok = planned.ok();
      for (const FitStretch& s : stretches) ok = ok && s.status.ok();
      if (!ok) return publish(kJoinSkipped);
      join.plan_rows();
      publish(kJoinRows);
      join.prepare_entries();
      publish(kJoinEntries);
    };
    run_parts(executor, parts, [&](std::size_t part) {
      if (part == 0) {
        planned = plan.walk(bytes, file_name, definitions);
        finished_one();
      }
      for (std::size_t k; (k = next_stretch.fetch_add(1, std::memory_order_relaxed)) < stretches.size();) {
        if (plan.wait(k)) stretches[k].status = read_fit_stretch(bytes, file_name, stretches[k], nullptr);
        finished_one();
      }
      if (await(kJoinWaits) == kJoinSkipped) return;
      for (std::size_t t; (t = next_task.fetch_add(1, std::memory_order_relaxed)) < join.tasks();) {
        if (t >= FitStretchJoin::kRowTasks) await(kJoinRows);
        join.run(t);
        // The last row task to finish goes on with the rows while the entries are still being joined.
        if (t < FitStretchJoin::kRowTasks && row_tasks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          ordered = fit_record_of_rows(join.joined());
        }
      }
    });
    joined = join.take();
  }
  // The first failure in file order. The walk's comes last: the stretch holding the object it failed on
  // fails there too.
  for (const FitStretch& s : stretches) {
    if (!s.status.ok()) return s.status.failure();
  }
  if (!planned.ok()) return planned.failure();
  if (stretches.size() == 1) {
    joined = std::move(static_cast<FitReading&>(stretches.front()));
    ordered = fit_record_of_rows(joined);
  }
  FitFieldArchive& archive = joined.archive;
  std::vector<FitArchivedMessage>& messages = joined.messages;
  const std::vector<FitActivityRow>& rows = joined.rows;
  std::map<std::string, json::Value>& patches = joined.patches;
  const FitCounters& counters = joined.counters;

  if (!ordered->ok()) return std::move(*ordered).failure();
  CanonicalImportRecord record = std::move(**ordered);

  json::Object diagnostics;
  diagnostics.insert("recordMessages", counters.recordMessages);
  diagnostics.insert("parsedRows", counters.parsedRows);
  diagnostics.insert("recordsWithoutAbsoluteTimestamp", counters.recordsWithoutAbsoluteTimestamp);
  diagnostics.insert("retainedRowsWithoutPosition", counters.retainedRowsWithoutPosition);
  diagnostics.insert("sourceCogCount", counters.sourceCogCount);
  diagnostics.insert("derivedCogCount", counters.derivedCogCount);
  diagnostics.insert("float32RoundedProjectionCount", counters.float32RoundedProjectionCount);
  diagnostics.insert("archivedFields", static_cast<std::uint64_t>(archive.size()));
  diagnostics.insert("archivedMessages", static_cast<std::uint64_t>(messages.size()));
  diagnostics.insert("fitProfileVersion", fit::kFitProfileVersion);
  record.diagnostics = json::Value(std::move(diagnostics));

  json::Array patch_list;
  for (auto& [key, patch] : patches) patch_list.push_back(std::move(patch));
  const std::vector<BearingSourceValue> bearings = {{"cog", "true", std::nullopt}};
  json::Object meta;
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("headerComments", "");
  meta.insert("fileSource", "FIT");
  meta.insert("sourceFormat", "garmin_fit");
  meta.insert("isFit", true);
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", file_name);
  meta.insert("firstTs", rows.front().timestamp);
  meta.insert("lastTs", rows.back().timestamp);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("importProviderId", "fit");
  meta.insert("valueRegistryPatches", std::move(patch_list));
  meta.insert("bearingSourceMetadata", build_fixed_bearing_source_metadata(bearings));
  json::Value merged = json::Value(std::move(meta));
  if (metadata_patch) merged = merge_json_object(std::move(merged), std::move(*metadata_patch));
  if (!merged.is_object()) merged = json::Value(json::Object());
  json::Object& merged_object = merged.as_object();
  json::Value* extensions = merged_object.find("extensions");
  if (!extensions || !extensions->is_object()) extensions = &merged_object.insert("extensions", json::Object());
  archive_writer.end_array();
  archive_writer.key("diagnostics");
  archive_writer.value(record.diagnostics);
  auto writing = std::make_unique<FitArchiveWriting>(std::move(archive), std::move(messages), std::move(stored),
                                                     std::move(archive_text), record.diagnostics, executor);
  writing->prepare();
  writing->free_beside(std::make_shared<std::vector<FitStretch>>(std::move(stretches)));
  record.meta = std::move(merged);
  if (held != nullptr) {
    *held = std::move(writing);
    return record;
  }
  writing->write();
  std::vector<PortableBinaryHeld> unused;
  writing->place(record.meta, unused);
  return record;
}

}  // namespace

Result<CanonicalImportRecord> parse_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), nullptr, 0, executor);
}

Result<NativeImportResult> import_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode, Executor& executor) {
  return import_fit_in_stretches(bytes, file_name, std::move(metadata_patch), std::move(payload_mode), 0, executor);
}

Result<CanonicalImportRecord> parse_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch,
                                                     std::size_t stretches, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), nullptr, stretches, executor);
}

Result<NativeImportResult> import_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<json::Value> metadata_patch,
                                                   std::optional<std::string> payload_mode, std::size_t stretches,
                                                   Executor& executor) {
  std::unique_ptr<FitArchiveWriting> archive;
  auto record = read_fit_activity(bytes, file_name, std::move(metadata_patch), &archive, stretches, executor);
  if (!record.ok()) return std::move(record).failure();
  // The archive is read by nothing the finishing does before it writes the saved log.
  ImportSideWork side;
  side.parts = archive->parts();
  side.run = [&](std::size_t part) { archive->run(part); };
  side.complete = [&](json::Value& meta, std::vector<PortableBinaryHeld>& held) { archive->place(meta, held); };
  return finish_native_import_result("fit", std::move(*record), std::move(payload_mode), {}, &side, executor);
}

}  // namespace bw::core
