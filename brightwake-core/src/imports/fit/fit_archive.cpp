// The FIT archive: its samples held in run streams while the file is read, and the archive document
// written from them as compact text and in the portable binary form.
#include "fit_archive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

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

namespace {

// The forms of a piece asked for grow side by side.
class PieceWriter {
 public:
  explicit PieceWriter(FitArchivePiece& piece) : p_(piece) {}
  bool text_form() const { return p_.with_text; }
  bool binary() const { return p_.with_binary; }
  std::string& text() { return p_.text; }
  Bytes& bytes() { return p_.binary; }
  void raw(std::string_view text) {
    if (text_form()) p_.text += text;
  }
  // The count of a list or object; a list past the encoding's limit cannot be held in binary.
  void container(PortableTag tag, std::size_t count) {
    if (count > kPortableMaxCount) p_.fits = false;
    if (binary()) put_portable_container(p_.binary, tag, static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)));
  }
  // The key of a member (the text's separator is the caller's).
  void key(std::string_view key) {
    if (text_form()) {
      json::write_string(key, p_.text);
      p_.text += ':';
    }
    if (binary()) put_portable_text(p_.binary, key);
  }
  void u64(std::uint64_t v) {
    if (text_form()) json::write_u64(v, p_.text);
    if (binary()) put_portable_tagged_u64(p_.binary, PortableTag::u64, v);
  }
  void f64(double v) {
    if (text_form()) json::write_f64(v, p_.text);
    if (binary()) put_portable_tagged_u64(p_.binary, PortableTag::f64, std::bit_cast<std::uint64_t>(v));
  }
  void string(std::string_view s) {
    if (text_form()) json::write_string(s, p_.text);
    if (binary()) put_portable_string(p_.binary, s);
  }
  void null() {
    if (text_form()) p_.text += "null";
    if (binary()) p_.binary.push_back(static_cast<std::uint8_t>(PortableTag::null));
  }
  void value(const json::Value& v) {
    if (text_form()) json::write_compact(v, p_.text);
    if (binary()) (void)encode_portable_binary_value(p_.binary, v);
  }
  void deepen(int depth) { p_.depth = std::max(p_.depth, depth); }

 private:
  FitArchivePiece& p_;
};

// How deep a description of `value` at `depth` reaches: its items one deeper, an array's elements'
// descriptions two.
int description_depth(const FitValue& value, int depth) {
  int deepest = depth + 1;
  if (value.kind == FitValueKind::array) {
    for (const FitValue& item : value.items) deepest = std::max(deepest, description_depth(item, depth + 2));
  }
  return deepest;
}

// Depths inside the document (its members at 1) of a field of "fields" and of a sample's description.
constexpr int kFieldDepth = 2;
constexpr int kDescriptionDepth = 5;

}  // namespace

void write_fit_definitions(std::span<const FitArchivedDefinition> definitions, FitArchivePiece& out) {
  PieceWriter w(out);
  w.container(PortableTag::array, definitions.size());
  w.raw("[");
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const FitArchivedDefinition& d = definitions[i];
    if (i > 0) w.raw(",");
    w.container(PortableTag::object, 4);
    w.raw("{");
    w.key("bytesHex");
    std::string hex;
    append_lowercase_hex(d.bytes, hex);
    w.string(hex);
    w.raw(",");
    w.key("firstMessageIndex");
    w.u64(d.first_message);
    w.raw(",");
    w.key("globalMessageNumber");
    w.u64(d.global);
    w.raw(",");
    w.key("localMessageNumber");
    w.u64(d.local);
    w.raw("}");
  }
  w.raw("]");
  w.deepen(definitions.empty() ? 1 : 3);
}

void write_fit_field(const std::string& key, FitArchiveEntry& entry, FitArchivePiece& out) {
  PieceWriter w(out);
  json::Object field = std::move(entry.descriptor);
  field.insert("identity", key);
  field.insert("entries", json::Value());
  if (!out.empty()) w.raw(",");
  w.container(PortableTag::object, field.size());
  w.raw("{");
  w.deepen(kFieldDepth + 1);
  bool first = true;
  for (const json::Member& m : field) {
    if (!first) w.raw(",");
    first = false;
    w.key(m.key);
    if (m.key != "entries") {
      w.value(m.value);
      if (m.value.is_array() && !m.value.as_array().empty()) w.deepen(kFieldDepth + 2);
      continue;
    }
    FitSampleColumns& samples = entry.samples;
    samples.seal();
    w.container(PortableTag::array, samples.size());
    FitSampleReader reader(samples);
    // The streams were written by this import: they read back whole.
    (void)write_fit_samples(reader, samples.others(), w.text_form() ? &w.text() : nullptr,
                            w.binary() ? &w.bytes() : nullptr);
    if (samples.size() > 0) w.deepen(kDescriptionDepth + 1);
    for (const FitValue& other : samples.others()) w.deepen(description_depth(other, kDescriptionDepth));
  }
  w.raw("}");
  entry.samples = FitSampleColumns();
}

void write_fit_messages(std::span<const FitArchivedMessage> messages, FitArchivePiece& out) {
  PieceWriter w(out);
  std::size_t byte_count = 0;
  for (const FitArchivedMessage& m : messages) byte_count += m.bytes.size();
  // Each message's members: about 120 bytes of text and 160 of binary beside its bytes.
  if (w.text_form()) out.text.reserve(out.text.size() + messages.size() * 120 + byte_count * 2);
  if (w.binary()) out.binary.reserve(out.binary.size() + messages.size() * 160 + byte_count * 2);
  // Kind names by global message number, made once each.
  std::unordered_map<std::uint16_t, std::string> kinds;
  std::string hex;
  w.container(PortableTag::array, messages.size());
  w.raw("[");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const FitArchivedMessage& m = messages[i];
    auto kind = kinds.find(m.global);
    if (kind == kinds.end()) kind = kinds.emplace(m.global, fit::fit_message_kind(m.global)).first;
    if (i > 0) w.raw(",");
    w.container(PortableTag::object, 6);
    w.raw("{");
    w.key("bytesHex");
    hex.clear();
    append_lowercase_hex(m.bytes, hex);
    w.string(hex);
    w.raw(",");
    w.key("globalMessageNumber");
    w.u64(m.global);
    w.raw(",");
    w.key("kind");
    w.string(kind->second);
    w.raw(",");
    w.key("rowIndex");
    if (m.row_index) w.u64(*m.row_index);
    else w.null();
    w.raw(",");
    w.key("segment");
    w.u64(m.segment);
    w.raw(",");
    w.key("timestampMs");
    if (m.timestamp_ms) {
      // A number of the JSON model's floating kind, as the text reads back.
      w.f64(static_cast<double>(*m.timestamp_ms));
    } else {
      w.null();
    }
    w.raw("}");
  }
  w.raw("]");
  w.deepen(messages.empty() ? 1 : 3);
}

json::Value fit_archive_document(FitArchivePiece definitions, const json::Value& diagnostics,
                                 std::vector<FitArchivePiece> field_runs, std::size_t field_count,
                                 FitArchivePiece messages) {
  const bool with_text = definitions.with_text;
  const bool with_binary = definitions.with_binary;
  // The small members between the large pieces, in the same forms.
  FitArchivePiece front{with_text, with_binary}, middle{with_text, with_binary}, back{with_text, with_binary};
  PieceWriter f(front);
  f.container(PortableTag::object, 8);
  f.raw("{");
  f.key("contractName");
  f.string("BrightwakeFitActivityArchive");
  f.raw(",");
  f.key("contractVersion");
  f.u64(kFitArchiveContractVersion);
  f.raw(",");
  f.key("definitions");
  PieceWriter m(middle);
  m.raw(",");
  m.key("diagnostics");
  m.value(diagnostics);
  m.raw(",");
  m.key("fields");
  m.container(PortableTag::array, field_count);
  m.raw("[");
  PieceWriter b(back);
  b.raw("],");
  b.key("fitProfileVersion");
  b.string(fit::kFitProfileVersion);
  b.raw(",");
  b.key("messages");

  std::vector<FitArchivePiece*> pieces = {&front, &definitions, &middle};
  for (FitArchivePiece& run : field_runs) {
    if (run.empty()) continue;
    // Each run's first field follows the one before it.
    if (pieces.size() > 3 && with_text) run.text.insert(run.text.begin(), ',');
    pieces.push_back(&run);
  }
  pieces.push_back(&back);
  pieces.push_back(&messages);
  FitArchivePiece end{with_text, with_binary};
  PieceWriter e(end);
  e.raw(",");
  e.key("projection");
  e.string(kFitProjectionNote);
  e.raw("}");
  pieces.push_back(&end);

  if (!with_text) {
    int depth = 2;  // the diagnostics' members
    std::vector<Bytes> parts;
    parts.reserve(pieces.size());
    for (FitArchivePiece* p : pieces) {
      depth = std::max(depth, p->depth);
      if (!p->binary.empty()) parts.push_back(std::move(p->binary));
    }
    return json::Value::from_source(std::make_shared<PortableBinaryText>(std::move(parts), true, depth));
  }
  std::size_t text_size = 0;
  for (const FitArchivePiece* p : pieces) text_size += p->text.size();
  // Each piece's text is let go of as soon as it is in the document's.
  std::string text;
  text.reserve(text_size);
  for (FitArchivePiece* p : pieces) {
    text += p->text;
    std::string().swap(p->text);
  }
  return json::Value(json::CompactText{std::move(text)});
}

}  // namespace bw::core
