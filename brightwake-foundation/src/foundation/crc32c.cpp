// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): three interleaved SSE4.2 streams where the
// processor has the instruction, slicing-by-8 tables everywhere else.
#include "brightwake/foundation/crc32c.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define BW_CRC32C_X86 1
#endif

namespace bw {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected form of 0x1EDC6F41

// The hardware path runs three independent streams of this many bytes each, then joins them, because
// one stream is bound by the instruction's latency rather than its throughput.
constexpr std::size_t kLongStream = 8192;
constexpr std::size_t kShortStream = 256;

using ByteTable = std::array<std::uint32_t, 256>;

// Polynomials over GF(2) in the reflected form: bit 31 is x^0.
std::uint32_t multiply_mod_polynomial(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial for k below 64: appending n zero bytes multiplies by x^(8n).
const std::array<std::uint32_t, 64>& powers_of_x() {
  static const std::array<std::uint32_t, 64> powers = [] {
    std::array<std::uint32_t, 64> p{};
    p[0] = 1u << 30;  // x^1
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = multiply_mod_polynomial(p[k - 1], p[k - 1]);
    return p;
  }();
  return powers;
}

// x^(8 n) modulo the polynomial: what appending n zero bytes multiplies the register by.
std::uint32_t zero_bytes_factor(std::uint64_t n) {
  const auto& powers = powers_of_x();
  std::uint32_t factor = 1u << 31;  // x^0
  for (std::size_t k = 3; n != 0 && k < powers.size(); n >>= 1, ++k) {
    if (n & 1) factor = multiply_mod_polynomial(powers[k], factor);
  }
  return factor;
}

struct Tables {
  // slice[k][b]: the register after b is followed by k zero bytes (slicing-by-8).
  std::array<ByteTable, 8> slice{};
  // Linear maps "append n zero bytes" for n = kLongStream and kShortStream, one table per register byte.
  std::array<ByteTable, 4> shift_long{};
  std::array<ByteTable, 4> shift_short{};

  Tables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      slice[0][b] = c;
    }
    for (std::uint32_t b = 0; b < 256; ++b) {
      for (int k = 1; k < 8; ++k) {
        const std::uint32_t prev = slice[k - 1][b];
        slice[k][b] = slice[0][prev & 0xFF] ^ (prev >> 8);
      }
    }
    fill_shift(shift_long, kLongStream);
    fill_shift(shift_short, kShortStream);
  }

  // One multiplication per register bit rather than n table steps: the tables are built on a
  // process's first checksum, which waits for them.
  static void fill_shift(std::array<ByteTable, 4>& table, std::size_t n) {
    const std::uint32_t factor = zero_bytes_factor(n);
    std::array<std::uint32_t, 32> column{};
    for (int bit = 0; bit < 32; ++bit) column[bit] = multiply_mod_polynomial(factor, std::uint32_t{1} << bit);
    for (int k = 0; k < 4; ++k) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t v = 0;
        for (int j = 0; j < 8; ++j) {
          if (b & (1u << j)) v ^= column[8 * k + j];
        }
        table[k][b] = v;
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

std::uint32_t shift(const std::array<ByteTable, 4>& table, std::uint32_t reg) {
  return table[0][reg & 0xFF] ^ table[1][(reg >> 8) & 0xFF] ^ table[2][(reg >> 16) & 0xFF] ^
         table[3][reg >> 24];
}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

std::uint32_t portable_register(const std::uint8_t* p, std::size_t n, std::uint32_t reg) {
  const auto& s = tables().slice;
  while (n >= 8) {
    const std::uint64_t v = load_le64(p) ^ reg;
    reg = s[7][v & 0xFF] ^ s[6][(v >> 8) & 0xFF] ^ s[5][(v >> 16) & 0xFF] ^ s[4][(v >> 24) & 0xFF] ^
          s[3][(v >> 32) & 0xFF] ^ s[2][(v >> 40) & 0xFF] ^ s[1][(v >> 48) & 0xFF] ^ s[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) reg = s[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

#ifdef BW_CRC32C_X86
// Runs three streams of `len` bytes from p, p + len and p + 2 len, and joins them into one register.
template <std::size_t len>
__attribute__((target("sse4.2"))) inline std::uint32_t three_streams(
    const std::uint8_t* p, std::uint32_t reg, const std::array<ByteTable, 4>& table) {
  std::uint64_t c0 = reg, c1 = 0, c2 = 0;
  for (std::size_t i = 0; i < len; i += 8) {
    c0 = _mm_crc32_u64(c0, load_le64(p + i));
    c1 = _mm_crc32_u64(c1, load_le64(p + len + i));
    c2 = _mm_crc32_u64(c2, load_le64(p + 2 * len + i));
  }
  std::uint32_t joined = shift(table, static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c1);
  return shift(table, joined) ^ static_cast<std::uint32_t>(c2);
}

__attribute__((target("sse4.2"))) std::uint32_t hardware_register(const std::uint8_t* p, std::size_t n,
                                                                  std::uint32_t reg) {
  const Tables& t = tables();
  while (n >= 3 * kLongStream) {
    reg = three_streams<kLongStream>(p, reg, t.shift_long);
    p += 3 * kLongStream;
    n -= 3 * kLongStream;
  }
  while (n >= 3 * kShortStream) {
    reg = three_streams<kShortStream>(p, reg, t.shift_short);
    p += 3 * kShortStream;
    n -= 3 * kShortStream;
  }
  std::uint64_t c = reg;
  while (n >= 8) {
    c = _mm_crc32_u64(c, load_le64(p));
    p += 8;
    n -= 8;
  }
  reg = static_cast<std::uint32_t>(c);
  while (n--) reg = _mm_crc32_u8(reg, *p++);
  return reg;
}

bool detect_hardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}
#endif

}  // namespace

std::uint32_t crc32c_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  // The pre- and post-inversions of the two checksums cancel out, leaving crc_a times x^(8 length_b).
  return multiply_mod_polynomial(zero_bytes_factor(length_b), crc_a) ^ crc_b;
}

bool crc32c_has_hardware() {
#ifdef BW_CRC32C_X86
  static const bool has = detect_hardware();
  return has;
#else
  return false;
#endif
}

std::uint32_t crc32c_portable(ByteSpan data, std::uint32_t crc) {
  return ~portable_register(data.data(), data.size(), ~crc);
}

std::uint32_t crc32c(ByteSpan data, std::uint32_t crc) {
#ifdef BW_CRC32C_X86
  if (crc32c_has_hardware()) return ~hardware_register(data.data(), data.size(), ~crc);
#endif
  return crc32c_portable(data, crc);
}

}  // namespace bw
