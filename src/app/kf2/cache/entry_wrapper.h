// Entry files as stored: the optional compressed wrapper ("BWCZ", "1", line feed, one gzip stream)
// and the reading of an entry's saved-log metadata record whatever its form.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// Largest saved log a wrapped entry may inflate to; a hostile stream cannot exhaust memory.
inline constexpr std::size_t kKf2WrappedEntryCeiling = std::size_t{2} << 30;

bool is_compressed_cache_entry(ByteSpan bytes);
// The bytes unchanged when not wrapped, else the inflated saved log.
Result<Bytes> unwrap_compressed_cache_entry(Bytes bytes);
// The same without a copy of bytes that are not wrapped: a view of them, else of the inflated
// saved log, which `inflated` then holds.
Result<ByteSpan> view_unwrapped_cache_entry(ByteSpan bytes, Bytes& inflated);

// The whole file; the message is the caller's own. errno is left as the failing call set it.
Result<Bytes> read_whole_file(const std::filesystem::path& path, std::string_view failure_message);
// The same, with one message for a file that cannot be opened and another for one that cannot be read.
Result<Bytes> read_whole_file(const std::filesystem::path& path, std::string_view open_failure_message,
                              std::string_view read_failure_message);

// Regular-file check, read, then the record of its stored bytes as below.
Result<core::Kf2MetaOnly> read_kf2_cache_entry_meta(const std::filesystem::path& path);
// The record of a version 4 or a legacy log from an entry's stored bytes, wrapped or not.
Result<core::Kf2MetaOnly> read_kf2_stored_entry_meta(ByteSpan stored);
Result<core::Kf2MetaOnly> read_kf2_meta_from_bytes(ByteSpan plain);

}  // namespace bw::app
