// Hashes used for fingerprints.
#include "brightwake/core/numeric/hashes.h"

#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"
#include "brightwake/json/writer.h"

namespace bw::core {

// Writes fingerprints as text prefixed with the algorithm's name, from a ready 64-bit hash or from
// the SHA-256 of a JSON value's compact text.
std::string fnv1a64_text(std::uint64_t hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "fnv1a64:";
  // Highest four bits first, with leading zeros kept: 0x1f becomes fourteen zeros and then 1f.
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(hash >> shift) & 0xf]);
  return out;
}

std::string canonical_json_text(const json::Value& value) { return json::to_compact(value); }

std::string canonical_json_digest(const json::Value& value) {
  const std::string text = canonical_json_text(value);
  const Sha256Digest digest = sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return "sha256:" + hex_lower(digest);
}

}  // namespace bw::core
