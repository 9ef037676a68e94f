// The FIT archive's samples and messages as byte streams, and the full document read back from them.
#include "fit_archive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "brightwake/core/columns/packed_hex.h"
#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/json/writer.h"
#include "fit_decoder.h"

namespace bw::core {

namespace {

void put_leb128(std::uint64_t v, Bytes& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// False past the end or after ten bytes that do not end a number.
bool take_leb128(ByteSpan bytes, std::size_t& pos, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && pos < bytes.size(); shift += 7) {
    const std::uint8_t b = bytes[pos++];
    v |= std::uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return true;
  }
  return false;
}

std::uint64_t zigzag(std::uint64_t step) {
  const auto s = static_cast<std::int64_t>(step);
  return (step << 1) ^ static_cast<std::uint64_t>(s >> 63);
}
std::uint64_t unzigzag(std::uint64_t v) { return (v >> 1) ^ (0 - (v & 1)); }

enum class FitPayload : std::uint8_t { integer, float32, float64, none, other };

FitPayload payload_of(FitValueKind kind) {
  switch (kind) {
    case FitValueKind::float32: return FitPayload::float32;
    case FitValueKind::float64: return FitPayload::float64;
    case FitValueKind::invalid: return FitPayload::none;
    case FitValueKind::string:
    case FitValueKind::array: return FitPayload::other;
    default: return FitPayload::integer;
  }
}

constexpr std::size_t kKindCount = static_cast<std::size_t>(FitValueKind::invalid) + 1;

std::optional<FitValueKind> kind_named(std::string_view name) {
  for (std::size_t k = 0; k < kKindCount; ++k) {
    if (fit_value_type_name(static_cast<FitValueKind>(k)) == name) return static_cast<FitValueKind>(k);
  }
  return std::nullopt;
}

// Powers of ten a float64 sample may be an integer divided by; the place count 7 marks its bits.
constexpr double kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr std::uint64_t kBitsPlaces = 7;
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

// The fewest places p for which x is exactly n / 10^p, with n; kBitsPlaces when there are none. Called
// for every float64 sample: n is rounded without a library call (2^52 added and taken away rounds to the
// nearest, ties to even, as nearbyint does; from 2^52 on a double is an integer already), and a power is
// divided by only when x 10^p lies within the two roundings of n (a quotient that rounds to x puts the
// product within 2^-52 |n| of n), so that most powers are passed over without a division.
std::uint64_t decimal_places(std::uint64_t bits, std::int64_t& n) {
  const double x = std::bit_cast<double>(bits);
  for (std::uint64_t p = 0; p < kBitsPlaces; ++p) {
    const double scaled = x * kTens[p];
    if (!(std::fabs(scaled) < kExactIntegers)) break;
    const double magic = std::copysign(0x1p52, scaled);
    const double rounded = std::fabs(scaled) < 0x1p52 ? (scaled + magic) - magic : scaled;
    if (std::fabs(scaled - rounded) > std::fabs(rounded) * 0x1p-50) continue;
    n = static_cast<std::int64_t>(rounded);
    if (std::bit_cast<std::uint64_t>(static_cast<double>(n) / kTens[p]) == bits) return p;
  }
  return kBitsPlaces;
}

std::string hex_of(ByteSpan bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  append_lowercase_hex(bytes, hex);
  return hex;
}

}  // namespace

namespace {
constexpr std::size_t kFirstStreamBytes = 64;
}  // namespace

void FitRunStream::put_repeated(std::uint64_t v, std::uint64_t n) {
  if (n == 0) return;
  if (pending_count_ == 0 || v != pending_) {
    seal();
    pending_ = v;
  }
  pending_count_ += n;
}

void FitRunStream::seal() {
  if (pending_count_ == 0) return;
  // Room for a few dozen items from the first: the streams of an archive's entries are many, filled
  // side by side, and each growth step from one byte on is a call into the shared allocator.
  if (bytes_.capacity() == 0) bytes_.reserve(kFirstStreamBytes);
  last_item_at_ = bytes_.size();
  const bool run = pending_count_ > 1;
  // The flag and the low six bits in the first byte: the whole 64-bit number stays.
  std::uint64_t v = pending_;
  std::uint8_t first = static_cast<std::uint8_t>((run ? 1 : 0) | (v & 0x3F) << 1);
  v >>= 6;
  if (v != 0) first |= 0x80;
  bytes_.push_back(first);
  if (v != 0) put_leb128(v, bytes_);
  if (run) put_leb128(pending_count_ - 2, bytes_);
  pending_count_ = 0;
}

namespace {

// The item at `pos`: its number and how many times it stands.
bool take_run(ByteSpan bytes, std::size_t& pos, std::uint64_t& v, std::uint64_t& n) {
  if (pos >= bytes.size()) return false;
  const std::uint8_t first = bytes[pos++];
  v = (first >> 1) & 0x3F;
  if (first & 0x80) {
    std::uint64_t high = 0;
    if (!take_leb128(bytes, pos, high) || high >> 58 != 0) return false;
    v |= high << 6;
  }
  n = 1;
  if (first & 1) {
    std::uint64_t more = 0;
    if (!take_leb128(bytes, pos, more) || more > UINT64_MAX - 2) return false;
    n = more + 2;
  }
  return true;
}

}  // namespace

void FitRunStream::append(const FitRunStream& later, const std::function<std::uint64_t(std::uint64_t)>& first) {
  // The later runs: its written items up to `closed_end`, then its open run.
  const ByteSpan b = later.bytes_;
  std::size_t closed_end = b.size();
  std::uint64_t open_v = later.pending_, open_n = later.pending_count_;
  if (open_n == 0) {
    if (b.empty()) return;
    closed_end = later.last_item_at_;
    std::size_t p = closed_end;
    take_run(b, p, open_v, open_n);
  }
  // Runs that meet across the join merge, as putting the numbers one by one would: the first two runs
  // are put (the first number changed), and the runs after them, which differ from their neighbours,
  // are copied as they stand, all but the open one.
  bool first_put = false;
  const auto put_run = [&](std::uint64_t v, std::uint64_t n) {
    if (first_put) return put_repeated(v, n);
    first_put = true;
    put(first(v));
    put_repeated(v, n - 1);
  };
  std::size_t pos = 0;
  for (int i = 0; i < 2 && pos < closed_end; ++i) {
    std::uint64_t v = 0, n = 0;
    take_run(b, pos, v, n);
    put_run(v, n);
  }
  if (pos < closed_end) {
    seal();
    bytes_.insert(bytes_.end(), b.begin() + static_cast<std::ptrdiff_t>(pos),
                  b.begin() + static_cast<std::ptrdiff_t>(closed_end));
    pending_ = open_v;
    pending_count_ = open_n;
    return;
  }
  put_run(open_v, open_n);
}

bool FitRunReader::next(std::uint64_t& v) {
  if (run_left_ > 0) {
    --run_left_;
    v = value_;
    return true;
  }
  std::uint64_t n = 0;
  if (!take_run(bytes_, pos_, value_, n)) return false;
  run_left_ = n - 1;
  v = value_;
  return true;
}

void FitSampleColumns::add(std::uint32_t message_index, FitValueKind kind, std::uint64_t bits, const FitValue* other) {
  ++count_;
  indexes_.put(message_index - last_index_);
  last_index_ = message_index;
  std::uint8_t& code = kind_codes_[static_cast<std::size_t>(kind)];
  if (code == 0) {
    kinds_in_order_.push_back(kind);
    code = static_cast<std::uint8_t>(kinds_in_order_.size());
  }
  kinds_.put(code - 1u);
  switch (payload_of(kind)) {
    case FitPayload::integer:
      integers_.put(zigzag(bits - last_integer_));
      last_integer_ = bits;
      break;
    case FitPayload::float32: {
      const auto f = static_cast<std::uint32_t>(bits);
      floats32_.put(f ^ last_f32_);
      last_f32_ = f;
      break;
    }
    case FitPayload::float64: {
      std::int64_t n = 0;
      const std::uint64_t places = decimal_places(bits, n);
      places_.put(places);
      if (places == kBitsPlaces) {
        floats64_.put(bits ^ last_f64_);
        last_f64_ = bits;
      } else {
        decimals_.put(zigzag(static_cast<std::uint64_t>(n) - last_decimal_));
        last_decimal_ = static_cast<std::uint64_t>(n);
      }
      break;
    }
    case FitPayload::none: break;
    case FitPayload::other: others_.push_back(*other); break;
  }
}

void FitSampleColumns::seal() {
  indexes_.seal();
  kinds_.seal();
  integers_.seal();
  floats32_.seal();
  floats64_.seal();
  places_.seal();
  decimals_.seal();
}

FitSampleColumns::Streams FitSampleColumns::streams() const {
  return {indexes_.bytes(), kinds_.bytes(), integers_.bytes(), floats32_.bytes(),
          floats64_.bytes(), places_.bytes(), decimals_.bytes()};
}

void FitSampleColumns::append(FitSampleColumns& later) {
  if (later.count_ == 0) return;
  if (count_ == 0) {
    *this = later;
    return;
  }
  // The later kinds keep their codes when they extend these; otherwise every sample is taken again.
  for (std::size_t i = 0; i < later.kinds_in_order_.size(); ++i) {
    const FitValueKind kind = later.kinds_in_order_[i];
    const std::uint8_t code = kind_codes_[static_cast<std::size_t>(kind)];
    if (code == 0 && i == kinds_in_order_.size()) {
      kinds_in_order_.push_back(kind);
      kind_codes_[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(i + 1);
    } else if (code != i + 1) {
      return append_sample_by_sample(later);
    }
  }
  // Each stream of steps goes on from these: only its first step changes, from the first number
  // itself (the later streams begin from zero) to the step from the last one here.
  const std::uint32_t last_index = last_index_;
  indexes_.append(later.indexes_, [&](std::uint64_t first) { return static_cast<std::uint32_t>(first - last_index); });
  kinds_.append(later.kinds_, [](std::uint64_t code) { return code; });
  const std::uint64_t last_integer = last_integer_;
  integers_.append(later.integers_, [&](std::uint64_t first) { return zigzag(unzigzag(first) - last_integer); });
  const std::uint32_t last_f32 = last_f32_;
  floats32_.append(later.floats32_, [&](std::uint64_t first) { return first ^ last_f32; });
  const std::uint64_t last_f64 = last_f64_;
  floats64_.append(later.floats64_, [&](std::uint64_t first) { return first ^ last_f64; });
  places_.append(later.places_, [](std::uint64_t places) { return places; });
  const std::uint64_t last_decimal = last_decimal_;
  decimals_.append(later.decimals_, [&](std::uint64_t first) { return zigzag(unzigzag(first) - last_decimal); });
  // The later states are the values themselves.
  last_index_ = later.last_index_;
  if (!later.integers_.empty()) last_integer_ = later.last_integer_;
  if (!later.floats32_.empty()) last_f32_ = later.last_f32_;
  if (!later.floats64_.empty()) last_f64_ = later.last_f64_;
  if (!later.decimals_.empty()) last_decimal_ = later.last_decimal_;
  count_ += later.count_;
  others_.insert(others_.end(), std::make_move_iterator(later.others_.begin()), std::make_move_iterator(later.others_.end()));
  later = FitSampleColumns();
}

void FitSampleColumns::append_sample_by_sample(FitSampleColumns& later) {
  later.seal();
  FitSampleReader reader(later);
  FitSampleView sample;
  while (reader.next(sample)) {
    const bool other = payload_of(sample.kind) == FitPayload::other;
    add(sample.message_index, sample.kind, other ? 0 : sample.bits, other ? &later.others_[sample.bits] : nullptr);
  }
  later = FitSampleColumns();
}

FitSampleReader::FitSampleReader(std::uint64_t count, const FitSampleColumns::Streams& streams,
                                 std::span<const FitValueKind> kinds)
    : left_(count),
      indexes_(streams.message_steps),
      kinds_(streams.kind_codes),
      integers_(streams.integers),
      floats32_(streams.floats32),
      floats64_(streams.floats64),
      places_(streams.decimal_places),
      decimals_(streams.decimals),
      coded_(!streams.kind_codes.empty()),
      kind_list_(kinds) {}

FitSampleReader::FitSampleReader(const FitSampleColumns& columns)
    : FitSampleReader(columns.size(), columns.streams(), columns.kinds()) {}

bool FitSampleReader::next(FitSampleView& sample) {
  if (!status_.ok()) return false;
  const auto fault = [&](std::string what) {
    status_ = fail("FIT archive samples " + what);
    return false;
  };
  if (left_ == 0) {
    if (!indexes_.at_end() || !integers_.at_end() || !floats32_.at_end() || !floats64_.at_end() ||
        !places_.at_end() || !decimals_.at_end() || (coded_ && !kinds_.at_end())) {
      return fault("hold more than their count");
    }
    return false;
  }
  --left_;
  std::uint64_t step = 0;
  if (!indexes_.next(step) || step > UINT32_MAX) return fault("have a bad message index");
  last_index_ += static_cast<std::uint32_t>(step);
  sample.message_index = last_index_;
  std::uint64_t code = 0;
  if (coded_ && !kinds_.next(code)) return fault("end before their kinds");
  if (code >= kind_list_.size()) return fault("name no kind");
  sample.kind = kind_list_[code];
  std::uint64_t v = 0;
  switch (payload_of(sample.kind)) {
    case FitPayload::integer:
      if (!integers_.next(v)) return fault("end before their values");
      last_integer_ += unzigzag(v);
      sample.bits = last_integer_;
      break;
    case FitPayload::float32:
      if (!floats32_.next(v) || v > UINT32_MAX) return fault("end before their values");
      last_f32_ ^= static_cast<std::uint32_t>(v);
      sample.bits = last_f32_;
      break;
    case FitPayload::float64:
    {
      std::uint64_t places = 0;
      if (!places_.next(places) || places > kBitsPlaces) return fault("end before their values");
      if (places == kBitsPlaces) {
        if (!floats64_.next(v)) return fault("end before their values");
        last_f64_ ^= v;
        sample.bits = last_f64_;
        break;
      }
      if (!decimals_.next(v)) return fault("end before their values");
      last_decimal_ += unzigzag(v);
      sample.bits = std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(last_decimal_)) / kTens[places]);
      break;
    }
    case FitPayload::none: sample.bits = 0; break;
    case FitPayload::other: sample.bits = others_++; break;
  }
  return true;
}

void write_fit_archive_samples(const FitArchiveEntry& entry, std::string& out) {
  FitSampleColumns sealed = entry.samples;
  sealed.seal();
  FitSampleReader reader(sealed);
  const std::vector<FitValue>& others = entry.samples.others();
  const auto other = [&](std::uint64_t i, std::string& to) { to += json::to_compact(describe_fit_field_value(others[i])); };
  (void)write_fit_samples_text(reader, other, out);
}

namespace {

json::Value stored_samples(FitSampleColumns& samples) {
  samples.seal();
  json::Array types;
  for (FitValueKind kind : samples.kinds()) types.push_back(json::Value(fit_value_type_name(kind)));
  json::Array others;
  others.reserve(samples.others().size());
  for (const FitValue& other : samples.others()) others.push_back(describe_fit_field_value(other));
  json::Object stored;
  stored.reserve(11);
  stored.insert("count", static_cast<std::uint64_t>(samples.size()));
  stored.insert("messageIndexes", hex_of(samples.streams().message_steps));
  stored.insert("others", std::move(others));
  // One kind needs no codes.
  stored.insert("typeCodes", samples.kinds().size() > 1 ? hex_of(samples.streams().kind_codes) : std::string());
  stored.insert("types", std::move(types));
  const FitSampleColumns::Streams streams = samples.streams();
  stored.insert("decimalPlaces", hex_of(streams.decimal_places));
  stored.insert("decimals", hex_of(streams.decimals));
  stored.insert("floats32", hex_of(streams.floats32));
  stored.insert("floats64", hex_of(streams.floats64));
  stored.insert("integers", hex_of(streams.integers));
  return json::Value(std::move(stored));
}

}  // namespace

json::Value stored_fit_messages(std::span<const FitArchivedMessage> messages) {
  FitRunStream lengths, globals, kind_codes, rows, segments, times;
  std::string bytes_hex;
  std::size_t byte_count = 0;
  for (const FitArchivedMessage& m : messages) byte_count += m.bytes.size();
  bytes_hex.reserve(byte_count * 2);
  // Kinds in order of first use, and each global number's code among them (numbers of one name share it).
  std::vector<std::string> kinds;
  std::vector<std::pair<std::uint16_t, std::uint64_t>> codes;
  std::uint64_t last_row = 0, last_segment = 0, last_time = 0;
  for (const FitArchivedMessage& m : messages) {
    append_lowercase_hex(m.bytes, bytes_hex);
    lengths.put(m.bytes.size());
    globals.put(m.global);
    auto code = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.first == m.global; });
    if (code == codes.end()) {
      std::string name = fit::fit_message_kind(m.global);
      auto kind = std::find(kinds.begin(), kinds.end(), name);
      if (kind == kinds.end()) kind = kinds.insert(kinds.end(), std::move(name));
      code = codes.insert(codes.end(), {m.global, static_cast<std::uint64_t>(kind - kinds.begin())});
    }
    kind_codes.put(code->second);
    // 0 for none, else one more than the zigzag step.
    rows.put(m.row_index ? zigzag(*m.row_index - last_row) + 1 : 0);
    if (m.row_index) last_row = *m.row_index;
    segments.put(zigzag(m.segment - last_segment));
    last_segment = m.segment;
    const std::uint64_t time = m.timestamp_ms ? static_cast<std::uint64_t>(*m.timestamp_ms) : 0;
    times.put(m.timestamp_ms ? zigzag(time - last_time) + 1 : 0);
    if (m.timestamp_ms) last_time = time;
  }
  json::Array kind_names;
  for (std::string& kind : kinds) kind_names.push_back(json::Value(std::move(kind)));
  json::Object stored;
  const auto put = [&](std::string key, FitRunStream& stream) {
    stream.seal();
    stored.insert(std::move(key), hex_of(stream.bytes()));
  };
  put("byteLengths", lengths);
  stored.insert("bytesHex", std::move(bytes_hex));
  stored.insert("count", static_cast<std::uint64_t>(messages.size()));
  put("globalMessageNumbers", globals);
  put("kindCodes", kind_codes);
  stored.insert("kinds", std::move(kind_names));
  put("rowIndexes", rows);
  put("segments", segments);
  put("timestampsMs", times);
  return json::Value(std::move(stored));
}

json::Value stored_fit_definitions(std::span<const FitArchivedDefinition> definitions) {
  json::Array definition_list;
  definition_list.reserve(definitions.size());
  for (const FitArchivedDefinition& d : definitions) {
    std::string hex;
    append_lowercase_hex(d.bytes, hex);
    json::Object definition;
    definition.reserve(4);
    definition.insert("bytesHex", std::move(hex));
    definition.insert("firstMessageIndex", d.first_message);
    definition.insert("globalMessageNumber", std::uint32_t{d.global});
    definition.insert("localMessageNumber", std::uint32_t{d.local});
    definition_list.push_back(json::Value(std::move(definition)));
  }
  return json::Value(std::move(definition_list));
}

json::Value stored_fit_field(const std::string& key, FitArchiveEntry& entry) {
  json::Object field = std::move(entry.descriptor);
  field.reserve(field.size() + 2);
  field.insert("identity", key);
  field.insert("samples", stored_samples(entry.samples));
  return json::Value(std::move(field));
}

json::Value fit_archive_document(json::Value definitions, const json::Value& diagnostics, json::Array fields,
                                 json::Value messages) {
  json::Object document;
  document.insert("contractName", "BrightwakeFitActivityArchive");
  document.insert("contractVersion", kFitArchiveStoredVersion);
  document.insert("definitions", std::move(definitions));
  document.insert("diagnostics", diagnostics);
  document.insert("fields", std::move(fields));
  document.insert("fitProfileVersion", fit::kFitProfileVersion);
  document.insert("messages", std::move(messages));
  document.insert("projection", kFitProjectionNote);
  return json::Value(std::move(document));
}

json::Value stored_fit_archive(std::span<const FitArchivedDefinition> definitions, const json::Value& diagnostics,
                               FitFieldArchive& archive, std::span<const FitArchivedMessage> messages) {
  json::Array fields;
  fields.reserve(archive.size());
  for (auto& [key, entry] : archive) fields.push_back(stored_fit_field(key, entry));
  return fit_archive_document(stored_fit_definitions(definitions), diagnostics, std::move(fields),
                              stored_fit_messages(messages));
}

namespace {

// A member that is a lower-case hex string, as bytes.
Result<Bytes> hex_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  std::vector<std::uint8_t> bytes;
  if (!v || !v->is_string() || !decode_hex_elements(v->as_string(), bytes)) {
    return fail("FIT archive member " + std::string(key) + " is not lower-case hex");
  }
  return Bytes(bytes.begin(), bytes.end());
}

// The members named by `keys`, each a lower-case hex string, as bytes in that order.
template <std::size_t N>
Result<std::array<Bytes, N>> hex_members(const json::Value& object, const std::array<std::string_view, N>& keys) {
  std::array<Bytes, N> members;
  for (std::size_t i = 0; i < N; ++i) {
    auto member = hex_member(object, keys[i]);
    if (!member.ok()) return member.failure();
    members[i] = std::move(*member);
  }
  return members;
}

Result<std::uint64_t> count_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_unsigned()) return fail("FIT archive member " + std::string(key) + " is not a count");
  return v->as_unsigned();
}

Result<const json::Array*> array_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_array()) return fail("FIT archive member " + std::string(key) + " is not a list");
  return &v->as_array();
}

// The list of [message index, description] of a stored entry's samples.
// An entry holds a sample per field of a message at most, and a message at most this many fields: a
// count past it is refused before any sample is written out.
constexpr std::uint64_t kMostSamplesPerMessage = 512;

Result<std::string> full_samples(const json::Value& stored, std::uint64_t message_count) {
  auto count = count_member(stored, "count");
  if (count.ok() && *count > message_count * kMostSamplesPerMessage) {
    return fail(std::string("FIT archive samples outnumber their messages"));
  }
  auto streams = hex_members<7>(
      stored, {"messageIndexes", "typeCodes", "integers", "floats32", "floats64", "decimalPlaces", "decimals"});
  auto types = array_member(stored, "types");
  auto others = array_member(stored, "others");
  if (!count.ok()) return count.failure();
  if (!streams.ok()) return streams.failure();
  if (!types.ok()) return types.failure();
  if (!others.ok()) return others.failure();
  std::vector<FitValueKind> kinds;
  for (const json::Value& type : **types) {
    const auto kind = type.is_string() ? kind_named(type.as_string()) : std::nullopt;
    if (!kind) return fail(std::string("FIT archive samples name an unknown type"));
    kinds.push_back(*kind);
  }
  const auto& [steps, codes, integers, floats32, floats64, places, decimals] = *streams;
  FitSampleReader reader(*count, {steps, codes, integers, floats32, floats64, places, decimals}, kinds);
  const json::Array& other_list = **others;
  bool others_short = false;
  const auto other = [&](std::uint64_t i, std::string& to) {
    if (i < other_list.size()) to += json::to_compact(other_list[i]);
    else others_short = true;
  };
  std::string text;
  if (auto written = write_fit_samples_text(reader, other, text); !written.ok()) return written.failure();
  if (others_short) return fail(std::string("FIT archive samples lack their strings or arrays"));
  return text;
}

// Messages as elements of the full "messages" list, members in key order.
Result<std::string> full_messages(const json::Value& stored) {
  auto count = count_member(stored, "count");
  auto columns = hex_members<7>(stored, {"bytesHex", "byteLengths", "globalMessageNumbers", "kindCodes", "rowIndexes",
                                         "segments", "timestampsMs"});
  auto kinds = array_member(stored, "kinds");
  if (!count.ok()) return count.failure();
  if (!columns.ok()) return columns.failure();
  if (!kinds.ok()) return kinds.failure();
  const auto& [bytes, lengths, globals, codes, rows, segments, times] = *columns;
  // Every message has its record header byte: a count past the bytes is refused before any is written.
  if (*count > bytes.size()) return fail(std::string("FIT archive messages outnumber their bytes"));
  FitRunReader length_of(lengths), global_of(globals), code_of(codes), row_of(rows), segment_of(segments),
      time_of(times);
  std::size_t at_byte = 0;
  std::uint64_t last_row = 0, last_segment = 0, last_time = 0;
  std::string text = "[";
  for (std::uint64_t i = 0; i < *count; ++i) {
    std::uint64_t length, global, code, row, segment, time;
    if (!length_of.next(length) || !global_of.next(global) || !code_of.next(code) || !row_of.next(row) ||
        !segment_of.next(segment) || !time_of.next(time)) {
      return fail(std::string("FIT archive messages end before their count"));
    }
    if (length > bytes.size() - at_byte || code >= (*kinds)->size() || !(**kinds)[code].is_string()) {
      return fail(std::string("FIT archive messages do not match their bytes or kinds"));
    }
    if (i > 0) text.push_back(',');
    text += "{\"bytesHex\":\"";
    append_lowercase_hex(ByteSpan(bytes.data() + at_byte, length), text);
    at_byte += length;
    text += "\",\"globalMessageNumber\":";
    json::write_u64(global, text);
    text += ",\"kind\":";
    json::write_string((**kinds)[code].as_string(), text);
    text += ",\"rowIndex\":";
    if (row == 0) {
      text += "null";
    } else {
      last_row += unzigzag(row - 1);
      json::write_u64(last_row, text);
    }
    last_segment += unzigzag(segment);
    text += ",\"segment\":";
    json::write_u64(last_segment, text);
    text += ",\"timestampMs\":";
    if (time == 0) {
      text += "null";
    } else {
      last_time += unzigzag(time - 1);
      json::write_f64(static_cast<double>(static_cast<std::int64_t>(last_time)), text);
    }
    text.push_back('}');
  }
  if (at_byte != bytes.size() || !length_of.at_end() || !global_of.at_end() || !code_of.at_end() ||
      !row_of.at_end() || !segment_of.at_end() || !time_of.at_end()) {
    return fail(std::string("FIT archive messages hold more than their count"));
  }
  text.push_back(']');
  return text;
}

}  // namespace

Result<json::Value> expand_fit_archive(const json::Value& stored) {
  const json::Value* version = stored.find("contractVersion");
  if (version && version->is_unsigned() && version->as_unsigned() == kFitArchiveFullVersion) return stored;
  if (!version || !version->is_unsigned() || version->as_unsigned() != kFitArchiveStoredVersion) {
    return fail(std::string("FIT archive contract version is not 1 or 2"));
  }
  auto fields = array_member(stored, "fields");
  if (!fields.ok()) return fields.failure();
  const json::Value* messages = stored.find("messages");
  if (!messages) return fail(std::string("FIT archive member messages is missing"));
  auto message_count = count_member(*messages, "count");
  if (!message_count.ok()) return message_count.failure();
  auto message_text = full_messages(*messages);
  if (!message_text.ok()) return message_text.failure();
  std::string field_text = "[";
  for (const json::Value& field : **fields) {
    const json::Value* samples = field.find("samples");
    if (!samples) return fail(std::string("FIT archive field without samples"));
    auto entries = full_samples(*samples, *message_count);
    if (!entries.ok()) return entries.failure();
    json::Object full = field.as_object();
    full.erase("samples");
    full.insert("entries", json::Value(json::CompactText{std::move(*entries)}));
    if (field_text.size() > 1) field_text.push_back(',');
    field_text += json::to_compact(json::Value(std::move(full)));
  }
  field_text.push_back(']');
  json::Object full = stored.as_object();
  full.insert("contractVersion", kFitArchiveFullVersion);
  full.insert("fields", json::Value(json::CompactText{std::move(field_text)}));
  full.insert("messages", json::Value(json::CompactText{std::move(*message_text)}));
  return json::Value(json::CompactText{json::to_compact(json::Value(std::move(full)))});
}

}  // namespace bw::core
