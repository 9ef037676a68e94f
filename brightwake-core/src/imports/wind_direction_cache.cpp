// Suggested wind direction cache: fingerprint equality, memory estimate and the two store operations.
#include "brightwake/core/imports/wind_direction_cache.h"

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
  // An alternative outside the two named ones, including any added to TypedColumn later, is
  // charged 4 bytes, so a new wider kind needs its own case here or the estimate falls short.
  switch (column.index()) {
    case 1: return 8;
    case 4: return 1;
    default: return 4;
  }
}

// Heap bytes a text holds; a short text kept inside the string itself counts as part of its owner.
std::uint64_t text_reserved_bytes(const std::string& text) {
  // The capacity of an empty string is what the library keeps inside the object. If that is 15, a
  // text with capacity 15 adds nothing and one with capacity 30 adds 30.
  static const std::size_t inline_capacity = std::string().capacity();
  return text.capacity() > inline_capacity ? text.capacity() : 0;
}

std::uint64_t buffer_reserved_bytes(const Bytes& bytes) { return bytes.capacity(); }

bool slot_equal(const SwdInputSlot& a, const SwdInputSlot& b) {
  return a.name == b.name && a.flags == b.flags && a.words == b.words && a.columns == b.columns;
}

bool fingerprint_equal(const SwdSourceFingerprint& a, const SwdSourceFingerprint& b) {
  // The comparison stops at the first difference, so the slots and their columns are walked only
  // when all the cheaper fields agree.
  return a.firstIdentity == b.firstIdentity && a.secondIdentity == b.secondIdentity && a.stamp == b.stamp &&
         a.thirdText == b.thirdText && a.flag == b.flag && a.triples == b.triples &&
         swd_input_slots_equal(a.slots, b.slots);
}

}  // namespace

bool swd_input_slots_equal(const SwdInputSlots& a, const SwdInputSlots& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Presence is compared first, so the next line dereferences b[i] only when both sides hold a
    // slot; two empty slots count as equal.
    if (a[i].has_value() != b[i].has_value()) return false;
    if (a[i] && !slot_equal(*a[i], *b[i])) return false;
  }
  return true;
}

bool swd_fingerprints_equal(std::span<const SwdSourceFingerprint> a, std::span<const SwdSourceFingerprint> b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!fingerprint_equal(a[i], b[i])) return false;
  }
  return true;
}

// Counts reserved capacity rather than used size. All sums and products saturate, so a huge entry
// ends at the 64-bit maximum and fails the budget test instead of wrapping round to a small
// number.
std::uint64_t estimate_swd_source_bytes(const SwdSourceEntry& entry) {
  std::uint64_t total = kSourceEntryBytes;
  auto add = [&total](std::uint64_t n) { total = bw::saturating_add_u64(total, n); };
  add(bw::saturating_mul_u64(kFingerprintBytes, entry.fingerprints.capacity()));
  add(bw::saturating_mul_u64(kInputElementBytes, entry.inputs.capacity()));
  add(bw::saturating_mul_u64(kHeelInputElementBytes, entry.heelInputs.capacity()));
  add(text_reserved_bytes(entry.text));
  std::unordered_set<const TypedColumn*> counted;
  for (const SwdSourceFingerprint& f : entry.fingerprints) {
    add(text_reserved_bytes(f.firstIdentity));
    add(text_reserved_bytes(f.secondIdentity));
    add(text_reserved_bytes(f.thirdText));
    add(bw::saturating_mul_u64(kTripleBytes, f.triples.capacity()));
    for (const auto& slot : f.slots) {
      if (!slot) continue;
      if (slot->name) add(text_reserved_bytes(*slot->name));
      for (const auto& column : slot->columns) {
        // Slots and fingerprints may point to the same column; the set of addresses lets it count
        // once for the whole entry.
        if (!column || !counted.insert(column.get()).second) continue;
        // A column of 1000 64-bit values adds 48 + 8000 = 8048 bytes, one of 1000 single bytes
        // adds 1048.
        add(bw::saturating_add_u64(kColumnBytes, bw::saturating_mul_u64(typed_column_length(*column), bytes_per_element(*column))));
      }
    }
  }
  return total;
}

void store_swd_source(SwdCache& cache, SwdSourceEntry entry, bool cacheable) {
  // Both go before the new entry is judged: a result belongs to the source it was computed from,
  // and a rejected entry must not leave the previous pair in place.
  cache.source.reset();
  cache.result.reset();
  // An entry of exactly the budget is still kept.
  if (!cacheable || estimate_swd_source_bytes(entry) > kSwdCacheBudgetBytes) return;
  cache.source = std::make_shared<const SwdSourceEntry>(std::move(entry));
}

void store_swd_result(SwdCache& cache, SwdRecommendation record) {
  // A result is stored only beside a source, and the two share one budget.
  if (cache.source) {
    std::uint64_t total = estimate_swd_source_bytes(*cache.source);
    for (const Bytes* buffer : {&record.payload, &record.series, &record.diagnostics}) {
      total = bw::saturating_add_u64(total, buffer_reserved_bytes(*buffer));
    }
    if (record.filledSeries) total = bw::saturating_add_u64(total, buffer_reserved_bytes(*record.filledSeries));
    total = bw::saturating_add_u64(total, kResultEntryBytes);
    if (total <= kSwdCacheBudgetBytes) {
      // The record is moved only after its buffers have been measured above.
      cache.result = std::make_shared<const SwdRecommendation>(std::move(record));
      return;
    }
  }
  // Reached with no source or with a total over the budget. The source is dropped as well, so the
  // next lookup finds an empty cache.
  cache.source.reset();
  cache.result.reset();
}

}  // namespace bw::core
