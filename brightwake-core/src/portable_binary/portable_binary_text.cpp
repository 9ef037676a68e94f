// The compact JSON text of an encoding this program wrote, written straight from its bytes: apart
// from the reader and the writer because it is a third walk of the encoding with its own buffering.
#include "brightwake/core/portable_binary/portable_binary.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/writer.h"
#include "portable_binary_tags.h"

namespace bw::core {

using namespace portable_tags;

std::vector<ByteSpan> PortableBinaryText::spans() const {
  if (placed_set_) return {placed_};
  std::vector<ByteSpan> out;
  out.reserve(parts_.size());
  for (const Bytes& part : parts_) {
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

void PortableBinaryText::place(ByteSpan placed) {
  placed_ = placed;
  placed_set_ = true;
  std::vector<Bytes>().swap(parts_);
}

namespace {

// The compact text of an encoding this program wrote, as the JSON writer gives it for the value it
// encodes, gathered a piece at a time and handed to the sink. The encoding may come in stretches;
// an item is never split between two.
class PortableTextWriter {
 public:
  PortableTextWriter(std::span<const ByteSpan> spans, json::TextSink& sink)
      : spans_(spans), sink_(sink), buffer_(new char[kPiece + kRoom]), p_(buffer_.get()) {}

  void write() {
    if (!spans_.empty()) value();
    flush();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  // Room past a piece for one item's text; strings longer than this go round it.
  static constexpr std::size_t kRoom = 4096;
  static constexpr std::size_t kShortString = 1024;
  static constexpr std::size_t kSlack = 64;

  void flush() {
    if (p_ != buffer_.get()) sink_.write(std::string_view(buffer_.get(), static_cast<std::size_t>(p_ - buffer_.get())));
    p_ = buffer_.get();
  }
  void pass_on() {
    if (static_cast<std::size_t>(p_ - buffer_.get()) >= kPiece) flush();
  }
  // Room for `n` more bytes (at most kRoom).
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buffer_.get() + kPiece + kRoom - p_) < n) flush();
  }
  void put(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  // The next `n` bytes of the current stretch, moving to the next stretch when this one is used up.
  const std::uint8_t* take(std::size_t n) {
    while (at_ == spans_[span_].size() && span_ + 1 < spans_.size()) {
      ++span_;
      at_ = 0;
    }
    const ByteSpan s = spans_[span_];
    if (s.size() - at_ < n) return nullptr;
    const std::uint8_t* p = s.data() + at_;
    at_ += n;
    return p;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return p == nullptr ? 0 : load_u32_le(p);
  }
  std::uint64_t u64() {
    const std::uint8_t* p = take(8);
    return p == nullptr ? 0 : load_u64_le(p);
  }
  std::string_view text() {
    const std::uint32_t n = u32();
    const std::uint8_t* p = take(n);
    return p == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(p), n);
  }

  // A short string without escapes is copied as it stands; any other through the writer's own.
  void string(std::string_view s) {
    if (s.size() <= kShortString) {
      bool plain = true;
      for (const char c : s) plain &= static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
      if (plain) {
        room(s.size() + 2);
        *p_++ = '"';
        put(s);
        *p_++ = '"';
        return;
      }
    }
    flush();
    if (s.size() <= kShortString) {
      std::string escaped;
      json::write_string(s, escaped);
      sink_.write(escaped);
      return;
    }
    json::write_string(s, sink_, kPiece);
  }

  void value() {
    const std::uint8_t* tag = take(1);
    if (tag == nullptr) return;
    // Enough for any scalar's text and the separators and brackets around it.
    room(kSlack);
    switch (*tag) {
      case kNull: put("null"); return;
      case kFalse: put("false"); return;
      case kTrue: put("true"); return;
      case kF64: {
        std::string number;
        json::write_f64(std::bit_cast<double>(u64()), number);
        put(number);
        return;
      }
      case kI64: p_ = std::to_chars(p_, p_ + 24, static_cast<std::int64_t>(u64())).ptr; return;
      case kU64: p_ = std::to_chars(p_, p_ + 24, u64()).ptr; return;
      case kString: string(text()); return;
      case kArray: {
        const std::uint32_t n = u32();
        *p_++ = '[';
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i > 0) *p_++ = ',';
          value();
          pass_on();
        }
        room(1);
        *p_++ = ']';
        return;
      }
      case kObject: {
        const std::uint32_t n = u32();
        *p_++ = '{';
        for (std::uint32_t i = 0; i < n; ++i) {
          room(1);
          if (i > 0) *p_++ = ',';
          string(text());
          room(1);
          *p_++ = ':';
          value();
          pass_on();
        }
        room(1);
        *p_++ = '}';
        return;
      }
      default: return;
    }
  }

  std::span<const ByteSpan> spans_;
  std::size_t span_ = 0;
  std::size_t at_ = 0;
  json::TextSink& sink_;
  std::unique_ptr<char[]> buffer_;
  char* p_;
};

}  // namespace

void PortableBinaryText::write_text(json::TextSink& sink) const {
  const std::vector<ByteSpan> stretches = spans();
  PortableTextWriter(stretches, sink).write();
}

}  // namespace bw::core
