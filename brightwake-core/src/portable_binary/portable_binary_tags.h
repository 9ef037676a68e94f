// The tag bytes of the portable binary encoding, as the reader, the writer and the text writer name them.
#pragma once

#include <cstdint>

#include "brightwake/core/portable_binary/portable_binary.h"

namespace bw::core::portable_tags {

enum Tag : std::uint8_t {
  kNull = static_cast<std::uint8_t>(PortableTag::null),
  kFalse = static_cast<std::uint8_t>(PortableTag::false_value),
  kTrue = static_cast<std::uint8_t>(PortableTag::true_value),
  kF64 = static_cast<std::uint8_t>(PortableTag::f64),
  kI64 = static_cast<std::uint8_t>(PortableTag::i64),
  kU64 = static_cast<std::uint8_t>(PortableTag::u64),
  kString = static_cast<std::uint8_t>(PortableTag::string),
  kArray = static_cast<std::uint8_t>(PortableTag::array),
  kObject = static_cast<std::uint8_t>(PortableTag::object),
};

}  // namespace bw::core::portable_tags
