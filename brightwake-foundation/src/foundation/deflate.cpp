// gzip and raw deflate through zlib. Inflation writes into a buffer that never grows past the caller's
// ceiling, so a small "bomb" is refused without its output ever being allocated.
#include "brightwake/foundation/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include <fmt/format.h>

namespace bw {
namespace {

constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr int kRawWindowBits = -MAX_WBITS;
// zlib counts in uInt; larger spans are fed in pieces of this size.
constexpr std::size_t kMaxChunk = UINT_MAX;
// First output buffer; it doubles from there up to the ceiling.
constexpr std::size_t kInitialOutput = 64 * 1024;

enum class Format { gzip, raw };

const char* format_name(Format f) { return f == Format::gzip ? "gzip" : "deflate"; }

Bytes compress(ByteSpan data, int level, int window_bits) {
  z_stream z{};
  // Negative levels mean zlib's default, as in zlib itself; above 9 is the strongest there is.
  level = level < 0 ? Z_DEFAULT_COMPRESSION : std::min(level, 9);
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out_pos == out.size()) out.resize(out.size() * 2 + 64);
    const std::size_t in_chunk = std::min(data.size() - in_pos, kMaxChunk);
    const std::size_t out_chunk = std::min(out.size() - out_pos, kMaxChunk);
    z.next_in = const_cast<Bytef*>(data.data() + in_pos);
    z.avail_in = static_cast<uInt>(in_chunk);
    z.next_out = out.data() + out_pos;
    z.avail_out = static_cast<uInt>(out_chunk);
    const bool last = in_pos + in_chunk == data.size();
    rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    in_pos += in_chunk - z.avail_in;
    out_pos += out_chunk - z.avail_out;
    if (rc == Z_STREAM_ERROR) break;
  }
  deflateEnd(&z);
  out.resize(rc == Z_STREAM_END ? out_pos : 0);
  return out;
}

struct Inflater {
  z_stream z{};
  ~Inflater() { inflateEnd(&z); }
};

Result<Bytes> decompress(ByteSpan compressed, std::size_t max_output, Format format) {
  const char* name = format_name(format);
  Inflater inf;
  if (inflateInit2(&inf.z, format == Format::gzip ? kGzipWindowBits : kRawWindowBits) != Z_OK) {
    return fail(fmt::format("{} decoder could not start", name));
  }
  // One byte beyond the ceiling is room enough to see that the data goes past it.
  const std::size_t limit = max_output == SIZE_MAX ? SIZE_MAX : max_output + 1;
  Bytes out(std::min(limit, std::max(kInitialOutput, compressed.size() * 4)));
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  for (;;) {
    if (out_pos == out.size()) {
      if (out.size() == limit) {
        return fail(fmt::format("{} data inflates past the limit of {} bytes", name, max_output));
      }
      out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
    }
    const std::size_t in_chunk = std::min(compressed.size() - in_pos, kMaxChunk);
    const std::size_t out_chunk = std::min(out.size() - out_pos, kMaxChunk);
    inf.z.next_in = const_cast<Bytef*>(compressed.data() + in_pos);
    inf.z.avail_in = static_cast<uInt>(in_chunk);
    inf.z.next_out = out.data() + out_pos;
    inf.z.avail_out = static_cast<uInt>(out_chunk);
    const int rc = inflate(&inf.z, Z_NO_FLUSH);
    in_pos += in_chunk - inf.z.avail_in;
    out_pos += out_chunk - inf.z.avail_out;
    if (out_pos > max_output) {
      return fail(fmt::format("{} data inflates past the limit of {} bytes", name, max_output));
    }
    if (rc == Z_STREAM_END) {
      // A gzip file may hold several members one after another; anything else after one is refused.
      // Raw deflate ends with its final block and what follows belongs to the caller's container.
      if (format == Format::raw || in_pos == compressed.size()) break;
      if (compressed.size() - in_pos < 2 || compressed[in_pos] != 0x1F || compressed[in_pos + 1] != 0x8B) {
        return fail(fmt::format("gzip data has {} trailing bytes after its end", compressed.size() - in_pos));
      }
      inflateReset(&inf.z);
      continue;
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR) {
      return fail(fmt::format("{} data is corrupt: {}", name, inf.z.msg ? inf.z.msg : "bad stream"));
    }
    if (rc == Z_MEM_ERROR) return fail(fmt::format("{} decoder ran out of memory", name));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(fmt::format("{} decoder failed ({})", name, rc));
    // Every input byte used and output space left, yet the stream has not ended.
    if (in_pos == compressed.size() && out_pos < out.size()) return fail(fmt::format("{} data is truncated", name));
    if (in_chunk == inf.z.avail_in && out_chunk == inf.z.avail_out) {
      return fail(fmt::format("{} decoder made no progress", name));
    }
  }
  out.resize(out_pos);
  return out;
}

}  // namespace

Bytes gzip_compress(ByteSpan data, int level) { return compress(data, level, kGzipWindowBits); }

Result<Bytes> gzip_decompress(ByteSpan compressed, std::size_t max_output) {
  return decompress(compressed, max_output, Format::gzip);
}

Bytes deflate_raw_compress(ByteSpan data, int level) { return compress(data, level, kRawWindowBits); }

Result<Bytes> deflate_raw_decompress(ByteSpan compressed, std::size_t max_output) {
  return decompress(compressed, max_output, Format::raw);
}

}  // namespace bw
