// Suggested wind direction cache: fingerprint equality, memory estimate and the two store operations.
#include "brightwake/core/swd/swd_cache.h"

#include <unordered_set>

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Fixed costs the estimate counts for the entry, each fingerprint, each column and a stored result.
constexpr std::uint64_t kSourceEntryBytes = 120;
constexpr std::uint64_t kFingerprintBytes = 400;
constexpr std::uint64_t kInputElementBytes = 32;
constexpr std::uint64_t kHeelInputElementBytes = 24;
constexpr std::uint64_t kTripleBytes = 24;
constexpr std::uint64_t kColumnBytes = 48;
constexpr std::uint64_t kResultEntryBytes = 440;

// Column kinds by the typed column's alternative: 1 holds 64-bit values, 4 bytes, the rest 32-bit.
std::uint64_t bytes_per_element(const TypedColumn& column) {
  // The numbers are positions in the variant, so reordering the alternatives of TypedColumn would
  // silently change the estimate.
  switch (column.index()) {
    case 1: return 8;
    case 4: return 1;
    default: return 4;
  }
}

// Heap bytes a text holds; a short text kept inside the string itself counts as part of its owner.
std::uint64_t text_reserved_bytes(const std::string& text) {
  static const std::size_t inline_capacity = std::string().capacity();
  // The capacity of an empty string is the inline room; only a larger capacity means a separate
  // heap block.
  return text.capacity() > inline_capacity ? text.capacity() : 0;
}

std::uint64_t buffer_reserved_bytes(const Bytes& bytes) { return bytes.capacity(); }

bool snapshot_equal(const SwdColumnSnapshot& a, const SwdColumnSnapshot& b) {
  // The buffers are held by pointer and compared that way: two columns with the same values in
  // different buffers count as different, and no column data is read.
  return a.key == b.key && a.kinds == b.kinds && a.counts == b.counts && a.buffers == b.buffers;
}

bool log_input_equal(const SwdLogInput& a, const SwdLogInput& b) {
  return a.log_id == b.log_id && a.resident_identity == b.resident_identity && a.length == b.length &&
         a.sailing_class == b.sailing_class && a.heel_policy == b.heel_policy && a.intervals == b.intervals &&
         swd_column_snapshots_equal(a.columns, b.columns);
}

}  // namespace

bool swd_column_snapshots_equal(const SwdColumnSnapshots& a, const SwdColumnSnapshots& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Once presence is known to match, testing one side is enough before both are dereferenced.
    if (a[i].has_value() != b[i].has_value()) return false;
    if (a[i] && !snapshot_equal(*a[i], *b[i])) return false;
  }
  return true;
}

bool swd_log_inputs_equal(std::span<const SwdLogInput> a, std::span<const SwdLogInput> b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!log_input_equal(a[i], b[i])) return false;
  }
  return true;
}

std::uint64_t estimate_swd_source_bytes(const SwdSourceEntry& entry) {
  std::uint64_t total = kSourceEntryBytes;
  // Sums and products saturate, so a huge entry ends at the maximum and fails the budget instead
  // of wrapping round to a small number.
  auto add = [&total](std::uint64_t n) { total = bw::saturating_add_u64(total, n); };
  add(bw::saturating_mul_u64(kFingerprintBytes, entry.log_inputs.capacity()));
  add(bw::saturating_mul_u64(kInputElementBytes, entry.samples.capacity()));
  add(bw::saturating_mul_u64(kHeelInputElementBytes, entry.heel_samples.capacity()));
  add(text_reserved_bytes(entry.fingerprint));
  // Column buffers can be shared between logs or slots; each is counted once, by address.
  std::unordered_set<const TypedColumn*> counted;
  for (const SwdLogInput& f : entry.log_inputs) {
    add(text_reserved_bytes(f.log_id));
    add(text_reserved_bytes(f.resident_identity));
    add(text_reserved_bytes(f.sailing_class));
    add(bw::saturating_mul_u64(kTripleBytes, f.intervals.capacity()));
    for (const auto& slot : f.columns) {
      if (!slot) continue;
      if (slot->key) add(text_reserved_bytes(*slot->key));
      for (const auto& column : slot->buffers) {
        if (!column || !counted.insert(column.get()).second) continue;
        // A column of 1000 64-bit values counts as 48 + 8000 = 8048 bytes.
        add(bw::saturating_add_u64(kColumnBytes, bw::saturating_mul_u64(typed_column_length(*column), bytes_per_element(*column))));
      }
    }
  }
  return total;
}

std::shared_ptr<const SwdSourceEntry> store_swd_source(SwdCache& cache, SwdSourceEntry entry, bool cacheable) {
  // The old result belongs to the old source, so both go before the new entry is looked at, even
  // when that entry will not be kept.
  cache.source.reset();
  cache.result.reset();
  // The estimate must be taken before the move below, which empties the entry.
  const bool kept = cacheable && estimate_swd_source_bytes(entry) <= kSwdCacheBudgetBytes;
  auto shared = std::make_shared<const SwdSourceEntry>(std::move(entry));
  if (kept) cache.source = shared;
  // The caller gets the entry in either case; one that is too large or not cacheable simply lives
  // only as long as the caller holds it.
  return shared;
}

void store_swd_result(SwdCache& cache, SwdRecommendation record) {
  // A result is kept only beside a source, and the budget covers the two together.
  if (cache.source) {
    std::uint64_t total = estimate_swd_source_bytes(*cache.source);
    for (const Bytes* buffer : {&record.payload, &record.series, &record.diagnostics}) {
      total = bw::saturating_add_u64(total, buffer_reserved_bytes(*buffer));
    }
    if (record.filled_series) total = bw::saturating_add_u64(total, buffer_reserved_bytes(*record.filled_series));
    total = bw::saturating_add_u64(total, kResultEntryBytes);
    if (total <= kSwdCacheBudgetBytes) {
      cache.result = std::make_shared<const SwdRecommendation>(std::move(record));
      return;
    }
  }
  // Reached when there is no source or the pair exceeds the budget. The source is dropped as well,
  // so the cache never holds a result without its source, and the record is discarded.
  cache.source.reset();
  cache.result.reset();
}

}  // namespace bw::core
