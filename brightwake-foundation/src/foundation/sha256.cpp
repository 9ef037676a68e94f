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

namespace {
// Same reasoning as above: a failing EVP call means no digest can be trusted.
void require(bool ok) {
  if (!ok) std::abort();
}
EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new()) {
  require(context_ != nullptr && EVP_DigestInit_ex(ctx(context_), EVP_sha256(), nullptr) == 1);
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(ctx(context_)); }

void Sha256Hasher::update(ByteSpan data) {
  require(EVP_DigestUpdate(ctx(context_), data.data(), data.size()) == 1);
}

Sha256Digest Sha256Hasher::finalize() {
  Sha256Digest digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(ctx(context_), digest.data(), &length) == 1 && length == digest.size());
  return digest;
}

}  // namespace bw
