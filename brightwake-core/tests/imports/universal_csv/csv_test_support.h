// Shared by the CSV reading tests: text as bytes and the limit message.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bw::core::test {

inline constexpr const char* kCsvLimitMessage = "CSV exceeds the supported field, column or row limit.";

// The text's bytes, in place.
inline std::span<const std::uint8_t> csv_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace bw::core::test
