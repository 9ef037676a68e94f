// Race cuts read from and written to the cache folder.
#include "app/kf2/cache/race_cut_entries.h"

#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/write_policy.h"

namespace bw::app {

// Cuts races out of one stored log and hands them to the cache as new entries. The source is read,
// unwrapped, raised to version 4 if it is older, and decoded, and each race is sliced from that
// one decoding. The slices wait in memory until the last has succeeded, so a bad request or a
// failed slice returns with nothing written.
Result<Bytes> read_plain_kf2_cache_entry(const std::filesystem::path& cache_dir, std::string_view name) {
  auto stored = read_kf2_cache_entry_bytes(cache_dir, name);
  if (!stored) return stored.failure();
  return unwrap_compressed_cache_entry(std::move(stored).value());
}

Result<std::vector<Kf2CacheFileStat>> write_race_cut_entries(const std::filesystem::path& cache_dir,
                                                             std::string_view source_name,
                                                             std::span<const RaceCutEntry> races) {
  // Checked before the source is read: a cut named like its source would overwrite the log it came
  // from.
  for (const RaceCutEntry& race : races) {
    if (race.entry_name == source_name) return fail("A race cut cannot replace its source entry.");
    BW_TRY_STATUS(core::validate_race_cut_slice_request(race.request));
  }
  auto bytes = read_plain_kf2_cache_entry(cache_dir, source_name);
  if (!bytes) return bytes.failure();
  auto version = core::read_kf2_file_version(*bytes);
  if (!version) return version.failure();
  // An older file is decoded here for the transcoder and again below from its version 4 bytes, so
  // the slicer works from version 4 whatever was stored.
  if (*version != 4) {
    auto legacy = core::decode_kf2_columnar(*bytes, std::nullopt);
    if (!legacy) return legacy.failure();
    auto transcoded = core::transcode_legacy_kf2_to_v4(*bytes, *legacy,
                                                       core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4));
    if (!transcoded) return transcoded.failure();
    *bytes = std::move(transcoded->encoded.bytes);
  }
  auto source = core::decode_kf2_columnar(*bytes, std::nullopt);
  if (!source) return source.failure();
  std::vector<Bytes> cuts;
  cuts.reserve(races.size());
  for (const RaceCutEntry& race : races) {
    auto cut = core::slice_decoded_race_cut(*source, race.request);
    if (!cut) return cut.failure();
    cuts.push_back(std::move(cut->bytes));
  }
  // Built in the order of races like cuts, so names[i] belongs to cuts[i].
  std::vector<std::string> names;
  for (const RaceCutEntry& race : races) names.push_back(race.entry_name);
  return write_kf2_cache_entries(cache_dir, names, cuts);
}

}  // namespace bw::app
