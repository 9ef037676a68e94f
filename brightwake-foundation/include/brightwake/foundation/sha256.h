// SHA-256 through OpenSSL's EVP interface.
#pragma once

#include <array>
#include <cstdint>

#include "brightwake/foundation/bytes.h"

namespace bw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteSpan data);

}  // namespace bw
