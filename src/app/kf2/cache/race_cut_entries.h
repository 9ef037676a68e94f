// Race cuts of a saved log of the cache folder: the slice of one race as the bytes of a new saved log,
// and the races of one source written as new entries, all or none, the source left as it was.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kf2/cache/cache_dir.h"
#include "brightwake/core/race_cut/race_cut_slice.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// The entry's bytes, unwrapped when stored compressed.
Result<Bytes> read_plain_kf2_cache_entry(const std::filesystem::path& cache_dir, std::string_view name);

struct RaceCutEntry {
  std::string entry_name;  // the new entry
  core::RaceCutSliceRequest request;
};

// Reads and decodes the source once and cuts every race before writing any; each entry is then
// written through the cache's atomic write. A failure leaves no new entry behind.
Result<std::vector<Kf2CacheFileStat>> write_race_cut_entries(const std::filesystem::path& cache_dir,
                                                             std::string_view source_name,
                                                             std::span<const RaceCutEntry> races);

}  // namespace bw::app
