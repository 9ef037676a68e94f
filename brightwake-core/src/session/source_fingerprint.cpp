// Source fingerprints. Floats are digested in canonical form (one quiet NaN, no negative zero), and
// a deferred column is read from its file so that hydrating it leaves the digest unchanged.
#include "brightwake/core/session/source_fingerprint.h"

#include <bit>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"

namespace bw::core {

static_assert(std::endian::native == std::endian::little, "integers are digested little-endian");

namespace {

// The domain prefix, digested with its terminating zero byte.
constexpr std::string_view kFingerprintDomain = "BrightwakeResidentSourceData/v1";
constexpr std::string_view kFingerprintPrefix = "sha256:";

void update_text(Sha256Hasher& hasher, std::string_view text) {
  hasher.update(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void update_terminated(Sha256Hasher& hasher, std::string_view text) {
  update_text(hasher, text);
  const std::uint8_t zero = 0;
  hasher.update(ByteSpan(&zero, 1));
}

void update_byte(Sha256Hasher& hasher, std::uint8_t byte) { hasher.update(ByteSpan(&byte, 1)); }

void update_u64(Sha256Hasher& hasher, std::uint64_t value) {
  std::uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  hasher.update(ByteSpan(bytes, sizeof bytes));
}

template <class T>
std::vector<T> elements_of(ByteSpan bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// The stored values of a deferred column, as a typed buffer of the source's scalar type.
TypedColumn stored_values(const Kf2V4SourceView& source) {
  const ByteSpan bytes = kf2_v4_block_bytes(source.values);
  switch (source.scalarType) {
    case Kf2V4ScalarType::f64_le: return elements_of<double>(bytes);
    case Kf2V4ScalarType::i32_le: return elements_of<std::int32_t>(bytes);
    case Kf2V4ScalarType::f32_le: break;
  }
  return elements_of<float>(bytes);
}

Status digest_column(Sha256Hasher& hasher, const ResidentColumn& column) {
  update_terminated(hasher, column_kind_name(column.kind));
  update_terminated(hasher, column.key);
  update_terminated(hasher, column_storage_mode_name(column.storage_mode));
  update_u64(hasher, column.row_count);
  update_u64(hasher, column.sample_count);
  if (column.resident()) {
    digest_typed_value_buffer(hasher, *column.values);
    update_byte(hasher, column.indexes ? 1 : 0);
    if (column.indexes) digest_typed_value_buffer(hasher, *column.indexes);
    // Change timestamps follow from the indexes and the log's times and a deferred source has none:
    // leaving them out keeps hydration from changing the digest.
    const bool dense_timestamps = column.storage_mode == StorageMode::dense && column.timestamps;
    update_byte(hasher, dense_timestamps ? 1 : 0);
    if (dense_timestamps) digest_typed_value_buffer(hasher, *column.timestamps);
    return {};
  }
  if (!column.deferred_file) return {};  // neither buffers nor a file: nothing more to digest
  auto source = read_kf2_v4_value_block(*column.deferred_file, column.key);
  if (!source) return source.failure();
  digest_typed_value_buffer(hasher, stored_values(*source));
  update_byte(hasher, source->indexes ? 1 : 0);
  if (source->indexes) {
    update_text(hasher, "i32");
    hasher.update(kf2_v4_block_bytes(*source->indexes));
  }
  update_byte(hasher, 0);
  return {};
}

}  // namespace

namespace {

// Columns the analysis fills (derived kinds, the x/y projection, filled wind, lean maneuver data)
// stay out: recomputing wind or legs must not move the fingerprint of the source data, nor the ids
// built on it.
bool counts_in_fingerprint(const ResidentColumn& column) {
  return is_source_fingerprint_column(column_kind_name(column.kind), column.key,
                                      column.metadata ? &*column.metadata : nullptr);
}

void append_address(std::string& key, const void* address) { key += fmt::format(":{}", address); }

void append_optional_address(std::string& key, const void* address) {
  key += address == nullptr ? std::string(":None") : fmt::format(":Some({})", address);
}

// The cache key of the log as it stands; `held` gets every buffer and file the key names.
std::string fingerprint_cache_key(const ResidentLog& log, std::vector<std::shared_ptr<const void>>& held) {
  std::string key = std::to_string(log.length);
  for (const auto& [id, position] : log.column_index) {
    (void)id;
    const ResidentColumn& c = log.columns[position];
    if (!counts_in_fingerprint(c)) continue;
    key += fmt::format("|{}:{}:{}:{}:{}", column_kind_name(c.kind), c.key, column_storage_mode_name(c.storage_mode),
                       c.row_count, c.sample_count);
    if (c.resident()) {
      append_address(key, c.values.get());
      append_optional_address(key, c.indexes.get());
      append_optional_address(key, c.timestamps.get());
      for (const TypedBuffer& buffer : {c.values, c.indexes, c.timestamps}) {
        if (buffer) held.push_back(buffer);
      }
    } else {
      append_address(key, c.deferred_file.get());
      if (c.deferred_file) held.push_back(c.deferred_file);
    }
  }
  return key;
}

Result<std::string> compute_source_fingerprint(const ResidentLog& log) {
  Sha256Hasher hasher;
  update_terminated(hasher, kFingerprintDomain);
  update_u64(hasher, log.length);
  // The index orders by kind, then key bytes with a prefix first.
  for (const auto& [id, position] : log.column_index) {
    (void)id;
    const ResidentColumn& column = log.columns[position];
    if (counts_in_fingerprint(column)) BW_TRY_STATUS(digest_column(hasher, column));
  }
  const Sha256Digest digest = hasher.finalize();
  return std::string(kFingerprintPrefix) + hex_lower(ByteSpan(digest.data(), digest.size()));
}

}  // namespace

Result<std::string> source_fingerprint(const ResidentLog& log) {
  if (log.fingerprint_cache == nullptr) return compute_source_fingerprint(log);
  std::vector<std::shared_ptr<const void>> held;
  std::string key = fingerprint_cache_key(log, held);
  SourceFingerprintCache& cache = *log.fingerprint_cache;
  // Held for the whole computation: a second request for the same log waits and finds the entry.
  const std::lock_guard lock(cache.mutex);
  if (!cache.key.empty() && cache.key == key) return cache.fingerprint;
  auto fingerprint = compute_source_fingerprint(log);
  if (!fingerprint) return fingerprint;
  cache.key = std::move(key);
  cache.fingerprint = *fingerprint;
  cache.held = std::move(held);
  return fingerprint;
}

bool is_source_fingerprint_column(std::string_view kind, std::string_view key, const json::Value* metadata) {
  if (kind == "derived" || key == "x" || key == "y") return false;
  const json::Value* source = metadata ? metadata->find("source") : nullptr;
  if (source == nullptr || !source->is_string()) return true;
  const std::string& text = source->as_string();
  return text != "derived" && text != "fill_swd" && text != "lean_maneuver_data";
}

}  // namespace bw::core
