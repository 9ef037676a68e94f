// Byte lists as text (a file's bytes as a JSON array): one copy of each byte value's text, 32 at a
// time in 512-bit registers where the processor has them, long lists formatted in parts for a sink.
#include "brightwake/json/writer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BW_WIDE_BYTE_TEXTS 1
#endif

#include "brightwake/foundation/large_buffers.h"
#include "writer_internal.h"

namespace bw::json {

namespace {

// The decimal text of every byte value followed by a comma, and its length with the comma.
struct ByteTexts {
  char text[256][4];
  std::uint8_t length[256];
  constexpr ByteTexts() : text{}, length{} {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n++] = ',';
      length[b] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr ByteTexts kByteTexts;

}  // namespace

namespace writer_detail {

// Compact byte list elements, each as a copy of its text, gathered in a stack chunk.
void append_byte_texts(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  // A long list's text lands on fresh pages: huge ones fault in 512 times less often.
  const std::size_t before = out.capacity();
  out.reserve(out.size() + 4 * bytes.size());
  if (out.capacity() != before) advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
  constexpr std::size_t kChunk = 2048;
  char buf[4 * kChunk];
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const auto part = bytes.subspan(at, std::min(kChunk, bytes.size() - at));
    out.append(buf, static_cast<std::size_t>(write_byte_list_elements(part, buf) - buf));
  }
  // Without the last comma.
  out.pop_back();
}

}  // namespace writer_detail

namespace {

#if BW_WIDE_BYTE_TEXTS
// Thirty-two elements per step in 512-bit registers: the digits of each value from two multiplications
// (exact for 0 to 255), spread to four bytes per value (hundreds, tens, ones, comma) with leading zeros
// left as zero bytes, and those squeezed out. Each step stores two whole registers, each at most the 64
// bytes its sixteen elements may take, so the writes stay inside the 4 bytes per element of the caller.
#define BW_BYTE_TEXT_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

struct WideByteTextOrder {
  alignas(64) std::uint8_t first[64];
  alignas(64) std::uint8_t second[64];
};
// Byte 4i..4i+3 of the text of element i of a half: its place in [hundreds | tens] (0 to 63) and
// [ones | commas] (64 to 127).
constexpr WideByteTextOrder kWideByteTextOrder = [] {
  WideByteTextOrder order{};
  for (int half = 0; half < 2; ++half) {
    std::uint8_t* to = half == 0 ? order.first : order.second;
    for (int i = 0; i < 16; ++i) {
      const int e = 16 * half + i;
      to[4 * i] = static_cast<std::uint8_t>(e);
      to[4 * i + 1] = static_cast<std::uint8_t>(32 + e);
      to[4 * i + 2] = static_cast<std::uint8_t>(64 + e);
      to[4 * i + 3] = 96;
    }
  }
  return order;
}();

// GCC 12's AVX-512 intrinsics leave registers "undefined" in a way its own warning takes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
BW_BYTE_TEXT_TARGET const std::uint8_t* write_byte_texts_wide(const std::uint8_t* b, const std::uint8_t* end,
                                                                char*& dst) {
  const __m512i zero_char = _mm512_set1_epi16('0');
  const __m512i first_order = _mm512_load_si512(kWideByteTextOrder.first);
  const __m512i second_order = _mm512_load_si512(kWideByteTextOrder.second);
  const __m512i commas = _mm512_set1_epi8(',');
  char* out = dst;
  for (; end - b >= 32; b += 32) {
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m512i tens = _mm512_mulhi_epu16(v, _mm512_set1_epi16(6554));      // v / 10
    const __m512i hundreds = _mm512_mulhi_epu16(v, _mm512_set1_epi16(656));   // v / 100
    const __m512i tens_digit = _mm512_sub_epi16(tens, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(10)));
    const __m512i ones_digit = _mm512_sub_epi16(v, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
    const __mmask32 has_hundreds = _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(100));
    const __mmask32 has_tens = _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(10));
    const __m256i h = _mm512_cvtepi16_epi8(_mm512_maskz_add_epi16(has_hundreds, hundreds, zero_char));
    const __m256i t = _mm512_cvtepi16_epi8(_mm512_maskz_add_epi16(has_tens, tens_digit, zero_char));
    const __m256i o = _mm512_cvtepi16_epi8(_mm512_add_epi16(ones_digit, zero_char));
    const __m512i hundreds_tens = _mm512_inserti64x4(_mm512_castsi256_si512(h), t, 1);
    const __m512i ones_commas = _mm512_inserti64x4(commas, o, 0);
    const __m512i first = _mm512_permutex2var_epi8(hundreds_tens, first_order, ones_commas);
    const __m512i second = _mm512_permutex2var_epi8(hundreds_tens, second_order, ones_commas);
    const __mmask64 first_kept = _mm512_test_epi8_mask(first, first);
    const __mmask64 second_kept = _mm512_test_epi8_mask(second, second);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(first_kept, first));
    out += _mm_popcnt_u64(first_kept);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(second_kept, second));
    out += _mm_popcnt_u64(second_kept);
  }
  dst = out;
  return b;
}
#pragma GCC diagnostic pop

bool wide_byte_texts_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                                __builtin_cpu_supports("popcnt");
  return available;
}
#else
bool wide_byte_texts_available() { return false; }
#endif

}  // namespace

char* write_byte_list_elements(std::span<const std::uint8_t> bytes, char* dst) {
  const std::uint8_t* b = bytes.data();
  const std::uint8_t* const end = b + bytes.size();
#if BW_WIDE_BYTE_TEXTS
  if (bytes.size() >= 32 && wide_byte_texts_available()) b = write_byte_texts_wide(b, end, dst);
#endif
  // Eight at a time from one load: read through the byte pointer, each value would wait on the
  // store before it (the texts could be the bytes, as far as the compiler knows).
  // Two texts joined in a word per store (the bytes after a text are zeros): half the stores, and
  // half the steps of the running end.
  for (; std::endian::native == std::endian::little && end - b >= 8; b += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, b, 8);
    for (int k = 0; k < 4; ++k, eight >>= 16) {
      const auto first = static_cast<std::uint8_t>(eight), second = static_cast<std::uint8_t>(eight >> 8);
      std::uint32_t first_text, second_text;
      std::memcpy(&first_text, kByteTexts.text[first], 4);
      std::memcpy(&second_text, kByteTexts.text[second], 4);
      const unsigned first_length = kByteTexts.length[first];
      const std::uint64_t pair = first_text | (std::uint64_t{second_text} << (8 * first_length));
      std::memcpy(dst, &pair, 8);
      dst += first_length + kByteTexts.length[second];
    }
  }
  for (; b != end; ++b) {
    std::memcpy(dst, kByteTexts.text[*b], 4);
    dst += kByteTexts.length[*b];
  }
  return dst;
}

std::size_t byte_list_text_length(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size() + 1;  // brackets, and a comma after every element but the last
  for (std::uint8_t b : bytes) n += kByteTexts.length[b] - 1u;
  return bytes.empty() ? 2 : n;
}

namespace writer_detail {

// A long byte list's elements to a sink, a chunk of TextWriter::kByteSlice elements at a time. With
// enough chunks, helper parts format chunks beside part 0, which formats its share and hands every chunk
// to the sink in order, so the formatting runs in parts and beside the transport's write; the sink sees
// the same pieces either way. A chunk is formatted by whichever part claims it first: part 0 formats one
// no helper has claimed rather than wait for a helper that may never start.
void hand_byte_list_to_sink(std::span<const std::uint8_t> values, TextSink& sink, Executor& executor) {
  constexpr std::size_t kSlice = TextWriter::kByteSlice;
  constexpr std::size_t kChunksWorthHelpers = 16;
  // With the wide formatting one helper keeps well ahead of the sink.
  const std::size_t most_helpers = wide_byte_texts_available() ? 1 : 2;
  const std::size_t chunks = (values.size() + kSlice - 1) / kSlice;
  const std::size_t helpers =
      chunks >= kChunksWorthHelpers ? parts_worth(executor, most_helpers + 1, most_helpers + 1) - 1 : 0;
  // Two chunk buffers per helper (one being formatted while the other waits for the sink), one without.
  const std::size_t slots = std::max<std::size_t>(2 * helpers, 1);
  const std::unique_ptr<char[]> room(new char[slots * 4 * kSlice]);
  std::vector<std::size_t> lengths(slots, 0);
  auto buffer = [&](std::size_t k) { return room.get() + (k % slots) * 4 * kSlice; };
  auto format = [&](std::size_t k) {
    const std::size_t at = k * kSlice;
    char* end = write_byte_list_elements(values.subspan(at, std::min(kSlice, values.size() - at)), buffer(k));
    if (k + 1 == chunks) --end;  // without the last comma
    lengths[k % slots] = static_cast<std::size_t>(end - buffer(k));
  };
  auto hand = [&](std::size_t k) { sink.write(std::string_view(buffer(k), lengths[k % slots])); };
  if (helpers == 0) {
    for (std::size_t k = 0; k < chunks; ++k) {
      format(k);
      hand(k);
    }
    return;
  }

  // Chunks handed to the sink, and in each slot the chunk formatted there (plus one): a chunk k is
  // formatted into its slot only once chunk k - slots has left it. The chunks are dealt in turn to part
  // 0 and the helpers, so that part 0 formats its own between handing theirs rather than wait while a
  // helper formats every chunk; a chunk a helper has not claimed yet when part 0 reaches it is formatted
  // by part 0, so no chunk waits for a helper that never starts.
  // A sink that throws ends the handing: `handed` jumps past every chunk and the helpers stop.
  const std::size_t turn = helpers + 1;
  std::atomic<std::size_t> handed{0};
  const std::size_t abandoned = chunks + slots;
  std::vector<std::atomic<std::size_t>> ready(slots);
  const std::unique_ptr<std::atomic<bool>[]> claimed(new std::atomic<bool>[chunks]);
  for (std::size_t k = 0; k < chunks; ++k) claimed[k].store(false, std::memory_order_relaxed);
  run_parts(executor, helpers + 1, [&](std::size_t part) {
    if (part != 0) {
      for (std::size_t k = part; k < chunks; k += turn) {
        std::size_t h;
        while ((h = handed.load(std::memory_order_acquire)) + slots <= k) handed.wait(h, std::memory_order_acquire);
        if (h == abandoned) return;
        if (claimed[k].exchange(true, std::memory_order_relaxed)) continue;
        format(k);
        ready[k % slots].store(k + 1, std::memory_order_release);
        ready[k % slots].notify_one();
      }
      return;
    }
    try {
      for (std::size_t k = 0; k < chunks; ++k) {
        if (k % turn == 0 || !claimed[k].exchange(true, std::memory_order_relaxed)) {
          format(k);
        } else {
          for (std::size_t r; (r = ready[k % slots].load(std::memory_order_acquire)) != k + 1;) {
            ready[k % slots].wait(r, std::memory_order_acquire);
          }
        }
        hand(k);
        handed.store(k + 1, std::memory_order_release);
        handed.notify_all();
      }
    } catch (...) {
      handed.store(abandoned, std::memory_order_release);
      handed.notify_all();
      throw;
    }
  });
}

}  // namespace writer_detail

}  // namespace bw::json
