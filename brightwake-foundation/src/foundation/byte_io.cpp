// Little-endian readers and writers; every read checks the remaining length before touching a byte.
#include "brightwake/foundation/byte_io.h"

namespace bw {
namespace {

// Remembers the old end, grows the buffer by the value's size and stores there. The data pointer
// is taken after resize because growing may move the buffer. A 16-bit 0x1234 is appended as 34 12.
template <class T>
void append_le(Bytes& out, T v) {
  const std::size_t at = out.size();
  out.resize(at + sizeof v);
  store_le(out.data() + at, v);
}

template <class T>
std::optional<T> read_le(ByteSpan data, std::size_t& pos) {
  // The subtraction cannot wrap while pos stays within the data, which seek, skip and the reads
  // all preserve. A short read leaves pos where it was.
  if (data.size() - pos < sizeof(T)) return std::nullopt;
  const T v = load_le<T>(data.data() + pos);
  pos += sizeof(T);
  return v;
}

}  // namespace

bool ByteReader::seek(std::size_t pos) {
  // A position equal to the size is accepted: it is the end, where no byte is left to read.
  if (pos > data_.size()) return false;
  pos_ = pos;
  return true;
}

bool ByteReader::skip(std::size_t n) {
  // Comparing with what remains, rather than adding n to the position first, keeps a huge n from
  // wrapping round.
  if (n > remaining()) return false;
  pos_ += n;
  return true;
}

std::optional<ByteSpan> ByteReader::bytes(std::size_t n) {
  if (n > remaining()) return std::nullopt;
  // The result points into the reader's data, so it is valid only as long as those bytes are.
  ByteSpan view = data_.subspan(pos_, n);
  pos_ += n;
  return view;
}

std::optional<std::uint8_t> ByteReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::uint16_t> ByteReader::u16() { return read_le<std::uint16_t>(data_, pos_); }
std::optional<std::uint32_t> ByteReader::u32() { return read_le<std::uint32_t>(data_, pos_); }
std::optional<std::uint64_t> ByteReader::u64() { return read_le<std::uint64_t>(data_, pos_); }

std::optional<std::int32_t> ByteReader::i32() {
  auto v = u32();
  if (!v) return std::nullopt;
  // The same 32 bits read as two's complement: FF FF FF FF becomes -1.
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> ByteReader::i64() {
  auto v = u64();
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

std::optional<float> ByteReader::f32() {
  auto v = u32();
  if (!v) return std::nullopt;
  // Reinterprets the bits without numeric conversion: 00 00 80 3F reads as 1.0.
  return std::bit_cast<float>(*v);
}

std::optional<double> ByteReader::f64() {
  auto v = u64();
  if (!v) return std::nullopt;
  return std::bit_cast<double>(*v);
}

void ByteWriter::u16(std::uint16_t v) { append_le(out_, v); }
void ByteWriter::u32(std::uint32_t v) { append_le(out_, v); }
void ByteWriter::u64(std::uint64_t v) { append_le(out_, v); }
void ByteWriter::f32(float v) { append_le(out_, std::bit_cast<std::uint32_t>(v)); }
void ByteWriter::f64(double v) { append_le(out_, std::bit_cast<std::uint64_t>(v)); }

}  // namespace bw
