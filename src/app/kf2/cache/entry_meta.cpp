// Entry metadata scan, listing and rewrite.
#include "app/kf2/cache/entry_meta.h"

#include <chrono>
#include <unordered_map>

#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/manifest.h"
#include "brightwake/core/kf2/legacy_rewrite.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

// Lists the metadata of the entry files, scans a single entry and rewrites the metadata stored in
// one. The listing answers from the manifest while a record's size and modification time match the
// file; otherwise it reads the file and adds the result to the manifest. The rewrite decodes the
// stored entry, applies the new metadata and goes through the normal entry write, which also
// updates the manifest. Listing and rewrite each hold the cache lock from their first look at the
// files to their last change.
const json::RecordSpec& Kf2CacheFileMeta::json_record() {
  using json::field;
  using F = Kf2CacheFileMeta;
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The language initializes a function-local static once even when several threads arrive
  // together.
  static const json::RecordSpec record_spec("Kf2CacheFileMeta", {
                                                             field("name", &F::name),
                                                             field("file_name", &F::file_name),
                                                             field("cache_entry_name", &F::cache_entry_name),
                                                             field("size", &F::size),
                                                             field("last_modified", &F::last_modified),
                                                         });
  return record_spec;
}

const json::RecordSpec& Kf2CacheEntryMeta::json_record() {
  using json::field;
  using E = Kf2CacheEntryMeta;
  static const json::RecordSpec record_spec("Kf2CacheEntryMeta", {
                                                              field("entry_name", &E::entry_name),
                                                              field("handle_name", &E::handle_name),
                                                              field("file_meta", &E::file_meta),
                                                              field("meta", &E::meta),
                                                          });
  return record_spec;
}

const json::RecordSpec& Kf2CacheEntryMetaList::json_record() {
  using json::field;
  using L = Kf2CacheEntryMetaList;
  static const json::RecordSpec record_spec("Kf2CacheEntryMetaList", {
                                                                  field("entries", &L::entries),
                                                                  field("scanned", &L::scanned),
                                                                  field("parsed", &L::parsed),
                                                                  field("skipped", &L::skipped),
                                                                  field("truncated", &L::truncated),
                                                                  field("native", &L::native),
                                                              });
  return record_spec;
}

namespace {

// The cache knows one name per entry, so the same string fills all five name fields of the record.
Kf2CacheEntryMeta entry_of(const std::string& name, std::uint64_t size, std::uint64_t last_modified,
                           core::Kf2MetaOnly meta) {
  return {name, name, Kf2CacheFileMeta{name, name, name, size, last_modified}, std::move(meta)};
}

}  // namespace

// Reads the file on each call; the manifest is neither consulted nor updated.
Result<core::Kf2MetaOnly> scan_kf2_cache_entry_metadata(const fs::path& cache_dir, std::string_view name) {
  auto path = kf2_cache_entry_path(cache_dir, name);
  if (!path) return path.failure();
  return read_kf2_cache_entry_meta(*path);
}

Result<Kf2CacheEntryMetaList> list_kf2_cache_entry_meta_blocking(const fs::path& cache_dir, std::uint32_t limit,
                                                                 std::uint32_t deadline_ms) {
  // Taken before the lock, so time spent waiting for it and reading the folder counts against
  // deadline_ms.
  const auto start = std::chrono::steady_clock::now();
  // The listing changes the manifest: it holds the cache lock so no write's update is lost.
  auto held = lock_kf2_cache(cache_dir);
  auto listed = list_kf2_cache_dir(cache_dir);
  if (!listed) return listed.failure();
  std::vector<Kf2CacheFileStat> files;
  for (Kf2CacheFileStat& f : *listed) {
    if (is_kf2_entry_name(f.name)) files.push_back(std::move(f));
  }
  // Built after the name filter, so the pruning below also drops manifest records whose file
  // exists but does not have an entry name.
  const auto by_name = index_kf2_cache_files_by_name(files);

  Kf2CacheManifest manifest = load_kf2_cache_manifest(cache_dir);
  bool changed = false;
  const auto before = manifest.entries.size();
  // Drops records whose file is gone or differs in size or modification time. A record of size 100
  // for a file that now has 120 bytes goes, and the loop below reads that file afresh. The pruning
  // covers the whole manifest, whatever the limit.
  std::erase_if(manifest.entries, [&](const Kf2CacheManifestEntry& e) {
    auto it = by_name.find(e.entryName);
    return it == by_name.end() || it->second.size != e.size || it->second.last_modified != e.lastModified;
  });
  // Records are only erased up to here, so a different count is enough to show a change.
  changed = manifest.entries.size() != before;
  std::unordered_map<std::string, std::size_t> indexed;  // the later record of a name serves
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) indexed[manifest.entries[i].entryName] = i;

  Kf2CacheEntryMetaList list;
  list.scanned = files.size();
  // With 10 files, a limit of 4 examines 4 and sets truncated, a limit of 20 examines 10 and does
  // not, and a limit of 0 examines all 10. scanned stays 10 in each case.
  const std::size_t to_examine = limit == 0 ? files.size() : std::min<std::size_t>(limit, files.size());
  list.truncated = to_examine < files.size();
  std::vector<std::pair<Kf2CacheFileStat, core::Kf2MetaOnly>> fresh;
  for (std::size_t i = 0; i < to_examine; ++i) {
    // Checked between files, so a read under way is not cut short. Running out of time is not a
    // failure: the partial list is returned, and the metadata read so far still goes to the
    // manifest, where a later call can find it.
    if (deadline_ms > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (elapsed.count() >= deadline_ms) {
        list.truncated = true;
        break;
      }
    }
    const Kf2CacheFileStat& file = files[i];
    // The surviving records were matched against this same folder listing, so a hit is answered
    // without opening the file.
    if (auto it = indexed.find(file.name); it != indexed.end()) {
      const Kf2CacheManifestEntry& e = manifest.entries[it->second];
      list.entries.push_back(entry_of(file.name, e.size, e.lastModified, e.meta));
      continue;
    }
    // A name the entry rules refuse fails the listing before the manifest is written; one that
    // trims to another name reads that name, which is then usually missing and counts as skipped.
    auto path = kf2_cache_entry_path(cache_dir, file.name);
    if (!path) return path.failure();
    auto meta = read_kf2_cache_entry_meta(*path);
    // An unreadable entry leaves no trace in the manifest, so the next listing that reaches it
    // tries to read it again.
    if (!meta) {
      ++list.skipped;
      continue;
    }
    // This copies the metadata and must come before the next line, which moves it away.
    list.entries.push_back(entry_of(file.name, file.size, file.last_modified, *meta));
    upsert_kf2_cache_manifest_entry(manifest, file, std::move(*meta));
    changed = true;
  }
  // Counts answers from the manifest as well as files read now. With 10 files, a limit of 4 and
  // one unreadable file among them, scanned is 10, parsed 3 and skipped 1.
  list.parsed = list.entries.size();
  // The list is complete without the manifest, so a failed write costs only repeated reads next
  // time.
  if (changed) (void)write_kf2_cache_manifest(cache_dir, manifest);
  return list;
}

Result<core::Kf2MetaOnly> rewrite_kf2_cache_entry_metadata_file(const fs::path& cache_dir, std::string_view name,
                                                                const json::Value& patched_meta, Executor& executor) {
  auto path = kf2_cache_entry_path(cache_dir, name);
  if (!path) return path.failure();
  // Read, rewrite and replace under one lock, so a concurrent change is never overwritten unseen.
  auto held = lock_kf2_cache(cache_dir);
  auto facts = ensure_regular_cache_file(*path);
  if (!facts) return facts.failure();
  auto stored = read_whole_file(*path, "Failed to read KF2 cache entry.");
  if (!stored) return stored.failure();
  // The rewriters work on the plain log. Their output is stored without the wrapper, so an entry
  // that was compressed is plain after a rewrite.
  auto plain = unwrap_compressed_cache_entry(std::move(*stored));
  if (!plain) return plain.failure();
  auto version = core::read_kf2_file_version(*plain);
  if (!version) return version.failure();
  Bytes rewritten;
  // The same split as in read_kf2_meta_from_bytes: version 4 has its own rewriter, every other
  // version takes the legacy one.
  if (*version == 4) {
    auto encoded = core::rewrite_kf2_v4_metadata(*plain, patched_meta,
                                                 core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4), executor);
    if (!encoded) return encoded.failure();
    rewritten = std::move(encoded->bytes);
  } else {
    auto legacy = core::rewrite_kf2_metadata(*plain, patched_meta);
    if (!legacy) return legacy.failure();
    rewritten = std::move(*legacy);
  }
  // A patch that the metadata record cannot hold would leave an entry that no listing or opening
  // reads: the new file must read before it replaces the old one.
  if (auto readable = read_kf2_meta_from_bytes(rewritten); !readable) return readable.failure();
  // This call takes the cache lock a second time under the hold above, so it depends on nested
  // holds being allowed.
  auto stat = write_kf2_cache_entry_bytes(cache_dir, name, rewritten);
  if (!stat) return stat.failure();
  // Read back from the file just written, so the caller gets the metadata as stored and not the
  // patch it sent.
  return read_kf2_cache_entry_meta(cache_dir / stat->name);
}

}  // namespace bw::app
