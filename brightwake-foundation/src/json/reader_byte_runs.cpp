// Long runs of byte literals (a file's bytes as a JSON array): 64-byte windows read by bit masks,
// long runs in parts on several threads. Apart because it is one speed trick with its own rules.
#include "brightwake/json/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/foundation/large_buffers.h"
#include "reader_internal.h"

namespace bw::json {

using namespace reader_detail;

namespace {

// The byte literal at p: one to three digits, no leading zero, nothing of a longer number after
// them. Returns the end of the literal, or nullptr when none stands at p. `end` bounds the reads.
const char* byte_literal(const char* p, const char* end, unsigned& value) {
  auto digit = [end](const char* q) { return q < end && static_cast<unsigned>(*q - '0') < 10u; };
  if (!digit(p)) return nullptr;
  const char* q = p;
  unsigned v = static_cast<unsigned>(*q++ - '0');
  if (v != 0 && digit(q)) {
    v = v * 10 + static_cast<unsigned>(*q++ - '0');
    if (digit(q)) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  }
  if (v > 255 || (q < end && (digit(q) || *q == '.' || *q == 'e' || *q == 'E'))) return nullptr;
  value = v;
  return q;
}

// A long run gets room at once for every element up to the next closing bracket besides the
// `pending` ones already read, on huge pages: no regrowing copies, no fault per small page.
void reserve_for_run(std::vector<std::uint8_t>& out, std::size_t pending, const char* p, const char* end) {
  out.reserve(out.size() + pending + commas_before_close(p, end) + 1);
  advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
}

// Classes of the 64 bytes at p, one bit per byte (bit i for p[i]). Besides digits, commas, white
// space and zeros: the digits that tell a three-digit literal above 255 ('2', '5', 3-9 and 6-9).
struct WindowMasks {
  std::uint64_t digit = 0, comma = 0, white = 0, zero = 0, two = 0, five = 0, above_two = 0, above_five = 0;
};

WindowMasks window_masks(const char* p) {
  WindowMasks m;
#if defined(__SSE2__)
  const auto set = [](char c) { return _mm_set1_epi8(c); };
  // Digits compared as signed bytes once '0'..'9' are moved to the bottom of the signed range.
  const auto low = [](char c) { return _mm_set1_epi8(static_cast<char>(c - '0' - 128)); };
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i t = _mm_sub_epi8(x, set(static_cast<char>('0' + 128)));
    const auto bits = [k](__m128i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(mask))) << (16 * k);
    };
    m.digit |= bits(_mm_cmplt_epi8(t, low(':')));
    m.above_two |= bits(_mm_cmpgt_epi8(t, low('2')));
    m.above_five |= bits(_mm_cmpgt_epi8(t, low('5')));
    m.comma |= bits(_mm_cmpeq_epi8(x, set(',')));
    m.white |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, set(' ')), _mm_cmpeq_epi8(x, set('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(x, set('\t')), _mm_cmpeq_epi8(x, set('\r')))));
    m.zero |= bits(_mm_cmpeq_epi8(x, set('0')));
    m.two |= bits(_mm_cmpeq_epi8(x, set('2')));
    m.five |= bits(_mm_cmpeq_epi8(x, set('5')));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = p[i];
    if (c >= '0' && c <= '9') m.digit |= bit;
    if (c > '2' && c <= '9') m.above_two |= bit;
    if (c > '5' && c <= '9') m.above_five |= bit;
    if (c == ',') m.comma |= bit;
    if (is_space(c)) m.white |= bit;
    if (c == '0') m.zero |= bit;
    if (c == '2') m.two |= bit;
    if (c == '5') m.five |= bit;
  }
#endif
  // Only digits count as above 2 or 5 (the signed comparison also takes bytes past '9').
  m.above_two &= m.digit;
  m.above_five &= m.digit;
  return m;
}

// A window's bytes, and the bytes before it that its reads need (a literal is loaded as the four
// bytes from two before its last digit).
constexpr std::ptrdiff_t kWindow = 64;
constexpr std::ptrdiff_t kWindowLead = 2;

// The elements in the 64 bytes at p (an element's start) up to the window's last comma, when that
// stretch is nothing but byte literals each followed by a comma and white space (as JSON writers
// print them): their values go to `dst` (room for 32) and their count to `count`; returns the offset
// of that comma. Returns 0 when the stretch holds anything else, which the caller then reads element
// by element. The elements are found from bit masks, so no branch depends on the length of a literal.
std::size_t take_byte_window(const char* p, std::uint8_t* dst, std::size_t& count) {
  const WindowMasks m = window_masks(p);
  if (m.comma == 0) return 0;
  const int last = 63 - std::countl_zero(m.comma);
  const std::uint64_t in = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
  const std::uint64_t d = m.digit & in, c = m.comma & in, w = m.white & in;
  const std::uint64_t starts = d & ~(d << 1);
  const std::uint64_t ends = d & ~(d >> 1);
  // Three-digit literals above 255: 3xx-9xx, 26x-29x, 256-259.
  const std::uint64_t three_digits = starts & (d >> 2);
  const std::uint64_t above_255 =
      three_digits & (m.above_two | (m.two & ((m.above_five >> 1) | ((m.five >> 1) & (m.above_five >> 2)))));
  // Digits, commas and white space only, each comma right after a literal and each literal right
  // before a comma: so white space stands only after commas, and a digit follows it.
  const bool plain = (d | c | w) == in &&
                     (c & ~(d << 1)) == 0 &&
                     (ends & ~(c >> 1)) == 0 &&
                     (d & (d >> 1) & (d >> 2) & (d >> 3)) == 0 &&  // at most three digits
                     (starts & m.zero & (d >> 1)) == 0 &&          // no leading zero
                     above_255 == 0;
  if (!plain) return 0;
  // Each literal is loaded as the four bytes from two before its last digit; its length picks the
  // mask that keeps its digits and the '0's to take from them, which leaves the digits in the low
  // three bytes (zero before a shorter literal). One multiplication then forms 100a + 10b + c in
  // the third byte: the terms below it stay under 2^16, those above it only add multiples of 2^24.
  static constexpr std::uint32_t kKeep[] = {0x00FF0000u, 0x00FFFF00u, 0x00FFFFFFu};
  static constexpr std::uint32_t kZeros[] = {0x00300000u, 0x00303000u, 0x00303030u};
  constexpr std::uint32_t kPlaces = 1u | (10u << 8) | (100u << 16);
  std::uint64_t st = starts, en = ends;
  std::size_t n = 0;
  while (st != 0) {
    const auto b = static_cast<unsigned>(__builtin_ctzll(st));
    const auto e = static_cast<unsigned>(__builtin_ctzll(en));
    st &= st - 1;
    en &= en - 1;
    std::uint32_t word;
    std::memcpy(&word, p + e - 2, 4);
    const std::uint32_t digits = (word & kKeep[e - b]) - kZeros[e - b];
    dst[n++] = static_cast<std::uint8_t>((digits * kPlaces) >> 16);
  }
  count = n;
  return static_cast<std::size_t>(last);
}

// Reads [s, e) of the text from `begin` into `dst` when it is nothing but byte literals each followed
// by a comma and white space; false (with some of its bytes appended) when it holds anything else.
bool take_plain_stretch(const char* begin, const char* s, const char* e, std::vector<std::uint8_t>& dst) {
  std::uint8_t block[4096];
  std::size_t n = 0;
  const char* p = s;
  while (p < e) {
    if (sizeof block - n < kWindow / 2) {
      dst.insert(dst.end(), block, block + n);
      n = 0;
    }
    if (e - p >= kWindow && p - begin >= kWindowLead) {
      std::size_t count = 0;
      const std::size_t comma = take_byte_window(p, block + n, count);
      if (comma == 0) return false;
      n += count;
      p += comma + 1;
    } else {
      unsigned v = 0;
      const char* q = byte_literal(p, e, v);
      if (q == nullptr || q == e || *q != ',') return false;
      block[n++] = static_cast<std::uint8_t>(v);
      p = q + 1;
    }
    while (p < e && is_space(*p)) ++p;
  }
  dst.insert(dst.end(), block, block + n);
  return true;
}

// Long runs are read in parts on several threads; below this much text per part one thread is faster.
constexpr std::ptrdiff_t kPartText = std::ptrdiff_t{1} << 20;
constexpr std::size_t kMostParts = 4;
// The end of a run is looked for here within this much text; a longer run's parts look for it in
// their own stretches, side by side.
constexpr std::ptrdiff_t kEndProbeText = 4 * kPartText;

// After a comma: the element start past its white space.
const char* after_comma(const char* c, const char* end) {
  ++c;
  while (c < end && is_space(*c)) ++c;
  return c;
}

// The last comma in [from, to), or nullptr.
const char* last_comma_in(const char* from, const char* to) {
  while (to > from) {
    if (*--to == ',') return to;
  }
  return nullptr;
}

// One part of a long run: its stretch, what it read and whether the run's end is in it.
struct RunPart {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::vector<std::uint8_t> bytes;
  bool plain = false;
  bool closes = false;
};

// The plain stretch of a long run from p (an element's start in the text from `begin`) up to the
// last comma before the run's closing bracket, read in parts side by side and appended to `out` in
// order. The parts meet after a comma and its white space; each part stops before the first
// closing bracket in it. When a part is not plain, the parts before it are kept and the rest is left
// to the caller. Returns where reading goes on and sets `comma` to the last comma taken (nullptr
// when nothing was).
const char* take_long_plain_run(const char* begin, const char* p, const char* end,
                                std::vector<std::uint8_t>& out, const char*& comma, Executor& executor) {
  comma = nullptr;
  if (end - p < 2 * kPartText) return p;
  const auto* close =
      static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(std::min(end - p, kEndProbeText))));
  const char* limit = end;
  if (close != nullptr) {
    limit = last_comma_in(p, close);
    if (limit == nullptr) return p;
  }
  const std::ptrdiff_t length = limit - p;
  const std::size_t parts = parts_worth(executor, static_cast<std::size_t>(length / kPartText), kMostParts);
  if (parts < 2) return p;
  std::vector<RunPart> run(1);
  run[0].begin = p;
  const std::ptrdiff_t step = length / static_cast<std::ptrdiff_t>(parts);
  for (std::size_t i = 1; i < parts; ++i) {
    const char* target = std::max(p + step * static_cast<std::ptrdiff_t>(i), run.back().begin);
    const auto* c = static_cast<const char*>(std::memchr(target, ',', static_cast<std::size_t>(limit - target)));
    if (c == nullptr) break;
    const char* next = after_comma(c, end);
    run.back().end = next;
    run.emplace_back().begin = next;
  }
  run.back().end = close != nullptr ? after_comma(limit, end) : end;
  const std::size_t before = out.size();
  // Two text bytes per element at least: untouched room costs no memory.
  out.reserve(before + static_cast<std::size_t>(length) / 2 + 1);
  advise_huge_pages(out.data() + before, out.capacity() - before);
  run_parts(executor, run.size(), [&](std::size_t i) {
    RunPart& part = run[i];
    if (close == nullptr) {
      if (const auto* c = static_cast<const char*>(
              std::memchr(part.begin, ']', static_cast<std::size_t>(part.end - part.begin)))) {
        const char* last = last_comma_in(part.begin, c);
        part.end = last == nullptr ? part.begin : after_comma(last, end);
        part.closes = true;
      }
    }
    std::vector<std::uint8_t>& dst = i == 0 ? out : part.bytes;
    if (i != 0) dst.reserve(static_cast<std::size_t>(part.end - part.begin) / 2 + 1);
    part.plain = take_plain_stretch(begin, part.begin, part.end, dst);
  });
  if (!run[0].plain) {
    out.resize(before);
    return p;
  }
  std::size_t kept = 1;
  while (kept < run.size() && !run[kept - 1].closes && run[kept].plain) ++kept;
  // The other parts' bytes are copied after the first part's: the pages they land on are faulted in
  // side by side first, since a fresh page costs more than its copy.
  std::vector<std::size_t> offsets(kept, out.size());
  for (std::size_t i = 1; i + 1 < kept; ++i) offsets[i + 1] = offsets[i] + run[i].bytes.size();
  const std::size_t total = offsets[kept - 1] + (kept > 1 ? run[kept - 1].bytes.size() : 0);
  out.reserve(total);
  run_parts(executor, kept - 1, [&](std::size_t i) {
    prefault_for_writing(out.data() + offsets[i + 1], run[i + 1].bytes.size());
  });
  out.resize(total);
  run_parts(executor, kept - 1, [&](std::size_t i) {
    RunPart& part = run[i + 1];
    if (!part.bytes.empty()) std::memcpy(out.data() + offsets[i + 1], part.bytes.data(), part.bytes.size());
    std::vector<std::uint8_t>().swap(part.bytes);
  });
  const char* next = run[kept - 1].end;
  if (next == p) return p;
  comma = last_comma_in(p, next);
  return next;
}

}  // namespace

bool TextReader::take_byte_run(std::vector<std::uint8_t>& out) {
  const char* p = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* taken = nullptr;
  // Only command arguments (the packed reading) are split: a library reading a document of its own
  // keeps to the caller's thread.
  if (pack_bytes_) p = take_long_plain_run(text_.data(), p, end, out, taken, executor_);
  // Bytes gather in a local block: stores to the list itself would make the compiler reload its
  // end after every byte.
  std::uint8_t block[4096];
  std::size_t n = 0;
  auto flush = [&] {
    if (out.capacity() - out.size() < n) reserve_for_run(out, n, p, end);
    out.insert(out.end(), block, block + n);
    n = 0;
  };
  // After a window that is not plain, elements are read one by one up to its end.
  const char* next_window = p;
  for (;;) {
    // (A literal's digits are gathered as a little-endian word.)
    while (std::endian::native == std::endian::little && p >= next_window && end - p >= kWindow &&
           p - text_.data() >= kWindowLead) {
      if (sizeof block - n < kWindow / 2) flush();
      std::size_t count = 0;
      const std::size_t comma = take_byte_window(p, block + n, count);
      if (comma == 0) {
        next_window = p + kWindow;
        break;
      }
      n += count;
      taken = p + comma;
      p = taken + 1;
      while (p < end && is_space(*p)) ++p;
    }
    unsigned v = 0;
    const char* q = byte_literal(p, end, v);
    if (q == nullptr) break;
    if (q < end && (*q == '.' || *q == 'e' || *q == 'E')) break;
    block[n++] = static_cast<std::uint8_t>(v);
    if (n == sizeof block) flush();
    taken = p = q;
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != ',') break;
    ++p;
    while (p < end && is_space(*p)) ++p;
  }
  out.insert(out.end(), block, block + n);
  if (taken == nullptr) return false;
  pos_ = static_cast<std::size_t>(taken - text_.data());
  return true;
}

std::size_t TextReader::elements_before_close() const {
  return commas_before_close(text_.data() + pos_, text_.data() + text_.size()) + 1;
}

namespace reader_detail {
// Commas from p up to the next closing bracket (or the end): 16 bytes at a time, with byte-wide
// counters summed before they can overflow.
std::size_t commas_before_close(const char* p, const char* end) {
  std::size_t total = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i close = _mm_set1_epi8(']');
  while (end - p >= 16) {
    const std::ptrdiff_t blocks = std::min<std::ptrdiff_t>((end - p) / 16, 255);
    __m128i counts = _mm_setzero_si128();
    bool closed = false;
    for (std::ptrdiff_t i = 0; i < blocks && !closed; ++i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      closed = _mm_movemask_epi8(_mm_cmpeq_epi8(x, close)) != 0;
      if (!closed) {
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(x, comma));
        p += 16;
      }
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    if (closed) break;
  }
#endif
  const char* stop = std::find(p, end, ']');
  return total + static_cast<std::size_t>(std::count(p, stop, ','));
}
}  // namespace reader_detail

}  // namespace bw::json
