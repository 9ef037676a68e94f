// Loading, changing and replacing the cache manifest, and the statistics that compare it with the folder.
#include "app/kf2/cache/manifest.h"

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace fs = std::filesystem;

// Turns the manifest file into a Kf2CacheManifest and back, edits its entries in memory and
// measures how far it differs from the folder. A change runs as load, then upsert or remove, then
// write: the edits touch only the object passed in, and nothing reaches the disk before
// write_kf2_cache_manifest. Loading answers a failure with an empty manifest, while writing and
// the statistics report theirs. Entries and files are matched by exact name, and an entry is valid
// only while the file still has the size and time recorded for it.
const json::RecordSpec& Kf2CacheManifestEntry::json_record() {
  using json::field;
  using E = Kf2CacheManifestEntry;
  // Built on the first call, which C++ makes thread-safe for a local static, so the returned
  // reference stays good for later callers. The strings are the field names of the stored JSON:
  // renaming one changes how manifests already on disk are read.
  static const json::RecordSpec record_spec("Kf2CacheManifestEntry", {
                                                                  field("entryName", &E::entryName),
                                                                  field("size", &E::size),
                                                                  field("lastModified", &E::lastModified),
                                                                  field("indexedAt", &E::indexedAt),
                                                                  field("nativeDecodeReady", &E::nativeDecodeReady),
                                                                  field("meta", &E::meta),
                                                              });
  return record_spec;
}

const json::RecordSpec& Kf2CacheManifest::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2CacheManifest", {
                                                             field("version", &Kf2CacheManifest::version),
                                                             field("updatedAt", &Kf2CacheManifest::updatedAt),
                                                             field("entries", &Kf2CacheManifest::entries),
                                                         });
  return record_spec;
}

const json::RecordSpec& Kf2CacheManifestStats::json_record() {
  using json::field;
  using S = Kf2CacheManifestStats;
  static const json::RecordSpec record_spec("Kf2CacheManifestStats", {
                                                                  field("native", &S::native),
                                                                  field("version", &S::version),
                                                                  field("updatedAt", &S::updatedAt),
                                                                  field("kf2EntryCount", &S::kf2EntryCount),
                                                                  field("manifestEntryCount", &S::manifestEntryCount),
                                                                  field("validEntryCount", &S::validEntryCount),
                                                                  field("staleEntryCount", &S::staleEntryCount),
                                                                  field("missingEntryCount", &S::missingEntryCount),
                                                                  field("needsRepair", &S::needsRepair),
                                                              });
  return record_spec;
}

Result<Kf2CacheManifest> read_kf2_cache_manifest_text(std::string_view text) {
  // The file is one JSON value of up to 128 levels, one more than a request may nest; the values
  // its records skip belong to that value, so they are budgeted and checked like the rest.
  json::TextReader reader(text);
  reader.spare_outermost_level();
  reader.count_skipped_nesting();
  reader.check_skipped_values();
  Kf2CacheManifest manifest;
  // The second test runs only after a good read, so the error text belongs to whichever step
  // stopped first.
  if (!json::read_contract(manifest, reader) || !reader.finish()) return fail(reader.error_text());
  return manifest;
}

Result<Kf2CacheManifest> deserialize_kf2_cache_manifest(std::string_view text) {
  return read_kf2_cache_manifest_text(text);
}

Kf2CacheManifest load_kf2_cache_manifest(const fs::path& cache_dir) {
  // A file that cannot be read as text stands for no manifest at all (version 0); one that reads
  // badly or has another version for an empty manifest of the current version.
  Kf2CacheManifest unreadable;
  // Version 0 is never the current version, so a caller can tell this result from an empty
  // manifest of the current one. It is not saved as 0, because writing stamps the version again.
  unreadable.version = 0;
  auto bytes = read_whole_file(cache_dir / kKf2ManifestFileName, "");
  if (!bytes) return unreadable;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!validate_utf8(text)) return unreadable;
  auto manifest = deserialize_kf2_cache_manifest(text);
  // The default value has the current version, updatedAt 0 and no entries. A file of version 2
  // with 40 entries therefore loads as version 1 with none, and an upsert followed by a write
  // leaves a file with a single entry.
  if (!manifest || manifest->version != kKf2ManifestVersion) return {};
  return std::move(*manifest);
}

Status write_kf2_cache_manifest(const fs::path& cache_dir, Kf2CacheManifest& manifest) {
  // Both stamps are set before the text is made, so the file carries them. The caller's object
  // keeps them too, even when the write then fails.
  manifest.version = kKf2ManifestVersion;
  manifest.updatedAt = now_unix_millis();
  const std::string text = json::write_contract_pretty(manifest);
  const fs::path target = cache_dir / kKf2ManifestFileName;
  // The name is the same for each writer of this folder, so two at once would share one temporary
  // file; the cache lock held by the caller keeps them apart.
  const fs::path temp = cache_dir / (std::string(kKf2ManifestFileName) + ".tmp");
  auto written = replace_file_or_copy(
      target, temp, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true);
  if (!written) {
    const AtomicWriteError& e = written.error();
    if (e.step == AtomicWriteStep::replace) return fail("Failed to replace KF2 cache manifest: " + e.reason);
    return fail("Failed to write KF2 cache manifest: " + e.reason);
  }
  return {};
}

// Replaces the first entry of that name where it stands, keeping the order of the list, or appends
// a new one. A duplicate further on is left alone, whereas removal drops all of them.
void upsert_kf2_cache_manifest_entry(Kf2CacheManifest& manifest, const Kf2CacheFileStat& stat, core::Kf2MetaOnly meta) {
  // Filled by position in the order the struct declares its fields. Reordering size, lastModified
  // and indexedAt there would swap their values here without an error, since the three share one
  // type.
  Kf2CacheManifestEntry entry{stat.name, stat.size, stat.last_modified, now_unix_millis(), true, std::move(meta)};
  for (Kf2CacheManifestEntry& existing : manifest.entries) {
    if (existing.entryName == stat.name) {
      existing = std::move(entry);
      return;
    }
  }
  manifest.entries.push_back(std::move(entry));
}

bool remove_kf2_cache_manifest_entries(Kf2CacheManifest& manifest, std::string_view name) {
  const auto before = manifest.entries.size();
  std::erase_if(manifest.entries, [&](const Kf2CacheManifestEntry& e) { return e.entryName == name; });
  return manifest.entries.size() != before;
}

void record_written_kf2_entries(const fs::path& cache_dir, std::span<const Kf2CacheFileStat> written,
                                std::span<const ByteSpan> stored) {
  std::optional<Kf2CacheManifest> manifest;
  // Stops at the shorter of the two spans, so a stat without its bytes, or bytes without a stat,
  // is ignored.
  for (std::size_t i = 0; i < written.size() && i < stored.size(); ++i) {
    const Kf2CacheFileStat& stat = written[i];
    if (!is_kf2_entry_name(stat.name)) continue;
    auto meta = read_kf2_stored_entry_meta(stored[i]);
    // An entry whose metadata cannot be read is passed over and does not stop the others. What the
    // manifest already held under that name stays.
    if (!meta) continue;
    // Loaded for the first entry worth recording, then reused, so a batch with none neither reads
    // nor writes the manifest.
    if (!manifest) manifest = load_kf2_cache_manifest(cache_dir);
    upsert_kf2_cache_manifest_entry(*manifest, stat, std::move(*meta));
  }
  // The result is dropped because the entries themselves are already written. The statistics count
  // as missing whatever the manifest on disk then lacks.
  if (manifest) (void)write_kf2_cache_manifest(cache_dir, *manifest);
}

std::unordered_map<std::string, Kf2CacheFileStat> index_kf2_cache_files_by_name(
    const std::vector<Kf2CacheFileStat>& files) {
  std::unordered_map<std::string, Kf2CacheFileStat> index;
  index.reserve(files.size());
  // Keeps the first of two stats with the same name, as emplace ignores a key already present. The
  // stats are copied, so the map does not depend on the vector staying alive.
  for (const Kf2CacheFileStat& f : files) index.emplace(f.name, f);
  return index;
}

Result<Kf2CacheManifestStats> compute_kf2_cache_manifest_stats(const fs::path& cache_dir) {
  auto listed = list_kf2_cache_dir(cache_dir);
  if (!listed) return listed.failure();
  std::vector<Kf2CacheFileStat> files;
  for (Kf2CacheFileStat& f : *listed) {
    if (is_kf2_entry_name(f.name)) files.push_back(std::move(f));
  }
  const auto index = index_kf2_cache_files_by_name(files);
  const Kf2CacheManifest manifest = load_kf2_cache_manifest(cache_dir);

  Kf2CacheManifestStats stats;
  stats.updatedAt = manifest.updatedAt;
  stats.kf2EntryCount = files.size();
  stats.manifestEntryCount = manifest.entries.size();
  // The (name, size, time) triples of the manifest, for the file side's lookups.
  std::unordered_map<std::string, std::vector<const Kf2CacheManifestEntry*>> by_name;
  for (const Kf2CacheManifestEntry& e : manifest.entries) {
    auto it = index.find(e.entryName);
    // The test against end() must come first, as the other two read through the iterator. Size and
    // time must both match exactly, so a file rewritten under the same name makes its entry stale.
    const bool valid = it != index.end() && it->second.size == e.size && it->second.last_modified == e.lastModified;
    // Each entry raises exactly one of the two counters, so valid and stale add up to
    // manifestEntryCount.
    ++(valid ? stats.validEntryCount : stats.staleEntryCount);
    // The pointers lead into manifest.entries, which must not grow or shrink while by_name is in
    // use.
    by_name[e.entryName].push_back(&e);
  }
  // The same comparison from the file side. With entries a (size 10, time 5) and c, and files a
  // (size 12, time 9) and b, both entries are stale and both files missing: a changed file counts
  // once on each side.
  for (const Kf2CacheFileStat& f : files) {
    bool found = false;
    if (auto it = by_name.find(f.name); it != by_name.end()) {
      // With several entries of one name, a single exact match is enough for the file to count as
      // indexed.
      for (const Kf2CacheManifestEntry* e : it->second) {
        if (e->size == f.size && e->lastModified == f.last_modified) found = true;
      }
    }
    if (!found) ++stats.missingEntryCount;
  }
  stats.needsRepair = stats.staleEntryCount > 0 || stats.missingEntryCount > 0;
  return stats;
}

}  // namespace bw::app
