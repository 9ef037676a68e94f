// Writes VKX record streams for the tests, record by record, in the device's layouts.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

namespace bw::core::test {

// Builds a byte stream in memory: a typed method opens a record with its key byte and 64-bit time,
// appends the fields in order and closes it at a fixed total length. Values are copied as the host
// holds them, so the stream has the host's byte order. Calls return the writer for chaining, and
// the result is read from the public byte vector. The private start offset marks the open record,
// so begin must come before end. The free function below drives the writer to make a steady feed
// of line-end pings.
class VkxWriter {
 public:
  // Position, velocity and orientation; speed in m/s, course in radians, orientation (w, x, y, z).
  VkxWriter& position(std::int64_t t, double lat, double lon, float sog_ms = 2.0f, float cog_rad = 1.0f,
                      float altitude = 3.0f, std::array<float, 4> q = {1.0f, 0.0f, 0.0f, 0.0f}) {
    begin(0x02, t);
    // The cast truncates toward zero, so half a unit is added away from zero first to round to the
    // nearest 1e-7 degree: -1.6 becomes -2.1 and is stored as -2.
    put(static_cast<std::int32_t>(lat * 1e7 + (lat < 0 ? -0.5 : 0.5)));
    put(static_cast<std::int32_t>(lon * 1e7 + (lon < 0 ? -0.5 : 0.5)));
    put(sog_ms);
    put(cog_rad);
    put(altitude);
    for (float c : q) put(c);
    return end(45);
  }
  VkxWriter& position_e7(std::int64_t t, std::int32_t lat_e7, std::int32_t lon_e7, float sog_ms, float cog_rad) {
    begin(0x02, t);
    put(lat_e7);
    put(lon_e7);
    put(sog_ms);
    put(cog_rad);
    put(0.0f);
    for (float c : {1.0f, 0.0f, 0.0f, 0.0f}) put(c);
    return end(45);
  }
  // Key, time and one float take 1 + 8 + 4 = 13 bytes; the remaining 8 are zeros added by end.
  VkxWriter& declination(std::int64_t t, float radians) { return begin(0x03, t).put(radians).end(21); }
  VkxWriter& timer(std::int64_t t, std::uint8_t type) { return begin(0x04, t).put(type).end(14); }
  VkxWriter& line(std::int64_t t, std::uint8_t side, float lat, float lon) {
    return begin(0x05, t).put(side).put(lat).put(lon).end(18);
  }
  VkxWriter& shift(std::int64_t t, std::uint8_t side, std::uint8_t source, float angle, float speed) {
    return begin(0x06, t).put(side).put(source).put(angle).put(speed).end(19);
  }
  VkxWriter& config(std::int64_t t, std::uint32_t flags, std::uint8_t rate) {
    return begin(0x08, t).put(flags).put(rate).end(14);
  }
  VkxWriter& wind(std::int64_t t, float awa, float aws_ms) { return begin(0x0A, t).put(awa).put(aws_ms).end(21); }
  VkxWriter& water_speed(std::int64_t t, float forward_ms, float horizontal_ms) {
    return begin(0x0B, t).put(forward_ms).put(horizontal_ms).end(17);
  }
  VkxWriter& depth(std::int64_t t, float metres) { return begin(0x0C, t).put(metres).end(13); }
  VkxWriter& load(std::int64_t t, std::array<std::uint8_t, 4> name, float value) {
    begin(0x0F, t);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return put(value).end(21);
  }
  VkxWriter& temperature(std::int64_t t, float value) { return begin(0x10, t).put(value).end(13); }
  // A kind the reader only steps over, filled with its key.
  VkxWriter& skipped(std::uint8_t key, std::size_t length) {
    // The length counts the whole record, key included, and no time is written.
    bytes.insert(bytes.end(), length, key);
    return *this;
  }
  VkxWriter& raw(std::uint8_t byte) {
    bytes.push_back(byte);
    return *this;
  }

  std::vector<std::uint8_t> bytes;

 private:
  VkxWriter& begin(std::uint8_t key, std::int64_t t) {
    start_ = bytes.size();
    bytes.push_back(key);
    return put(t);
  }
  template <class T>
  VkxWriter& put(T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes.insert(bytes.end(), b, b + sizeof(T));
    return *this;
  }
  VkxWriter& end(std::size_t length) {
    // Resizing zero-fills a short record but would also cut one whose fields ran past the length,
    // so the length must cover key, time and fields.
    bytes.resize(start_ + length, 0);
    return *this;
  }
  std::size_t start_ = 0;
};

inline constexpr std::int64_t kVkxT0 = 1700000000000;

// Pin and committee-boat units pinging once a second from `from` for `seconds` pings, at fixed places.
inline void write_racesense_feed(VkxWriter& w, std::int64_t from, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    const std::int64_t t = from + 1000 * i;
    // Side 0 cycles through longitudes 9.0, 9.00001 and 9.00002, while side 1 stays put.
    w.line(t, 0, 45.0f, 9.0f + 0.00001f * static_cast<float>(i % 3));
    w.line(t, 1, 45.0f, 9.003f);
  }
}

}  // namespace bw::core::test
