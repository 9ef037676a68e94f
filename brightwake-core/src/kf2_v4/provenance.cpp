// Provenance records of version 4 files.
#include "brightwake/core/kf2_v4/provenance.h"

#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Creates provenance for canonical columnar data or for an older file, and checks the fields of a
// given provenance.
Kf2V4Provenance canonical_kf2_v4_provenance() {
  Kf2V4Provenance p;
  p.sourceFormat = "canonical-columnar";
  return p;
}

Result<Kf2V4LegacyProvenance> legacy_kf2_v4_provenance(ByteSpan file_bytes) {
  auto version = read_kf2_file_version(file_bytes);
  if (!version) return version.failure();
  // Version 4 is refused because this record describes a conversion from an older file.
  if (*version == 4) return fail("KF2 v4 legacy provenance requires a version 1-3 source.");
  Kf2V4LegacyProvenance out;
  // One digest over the whole source file serves as both the content hash and the parent hash.
  out.sourceBlake3 = hex_lower(blake3_256(file_bytes));
  out.sourceVersion = *version;
  out.provenance.sourceFormat = "kf2-v" + std::to_string(*version);
  out.provenance.sourceContentBlake3 = out.sourceBlake3;
  out.provenance.parentKf2Version = *version;
  out.provenance.parentKf2Blake3 = out.sourceBlake3;
  out.provenance.transformations = {"legacy-kf2-columnar-decode"};
  return out;
}

// The schema and both contracts must equal this build's constants. An empty transformation list is
// valid, but a blank entry in it is not, nor is a blank source format.
bool is_valid_kf2_v4_provenance(const Kf2V4Provenance& p) {
  if (p.schema != kKf2V4ProvenanceSchema || p.importerCoreContract != kKf2V4ImporterCoreContract ||
      p.normalizationContract != kKf2V4NormalizationContract || trim(p.sourceFormat).empty()) {
    return false;
  }
  for (const std::string& t : p.transformations) {
    if (trim(t).empty()) return false;
  }
  return true;
}

}  // namespace bw::core
