// SHA-256 through OpenSSL's EVP interface.
#include "brightwake/foundation/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace bw {

Sha256Digest sha256(ByteSpan data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate or has lost SHA-256; no digest can be trusted then.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

}  // namespace bw
