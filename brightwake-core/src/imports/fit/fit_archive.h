// The FIT archive document in the form the import stores: definitions as objects, the fields' samples
// and the messages as byte streams in lower-case hex, so that its size follows the file's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/fit/fit.h"

namespace bw::core {

// One archived message; its row index is known only once the rows are sorted. Its kind follows from its
// global message number (fit_message_kind).
struct FitArchivedMessage {
  std::span<const std::uint8_t> bytes;
  std::optional<std::int64_t> timestamp_ms;
  std::optional<std::uint64_t> row_index;
  std::uint64_t segment = 0;
  std::uint16_t global = 0;
};

struct FitArchivedDefinition {
  std::span<const std::uint8_t> bytes;
  std::uint64_t first_message = 0;
  std::uint16_t global = 0;
  std::uint8_t local = 0;
};

// The contract versions of the document: every sample and message as JSON items, and the stored form.
inline constexpr std::uint64_t kFitArchiveFullVersion = 1;
inline constexpr std::uint64_t kFitArchiveStoredVersion = 2;

inline constexpr std::string_view kFitProjectionNote =
    "Numeric sample leaves use Float32; exact typed source values remain in this archive.";

// The stored document, members in key order; the archive's descriptors are taken.
json::Value stored_fit_archive(std::span<const FitArchivedDefinition> definitions, const json::Value& diagnostics,
                               FitFieldArchive& archive, std::span<const FitArchivedMessage> messages);

// The same in pieces that parts can build side by side: the definitions, one field of the archive (its
// samples sealed, its descriptor taken), the messages, and the document they make.
json::Value stored_fit_definitions(std::span<const FitArchivedDefinition> definitions);
json::Value stored_fit_field(const std::string& key, FitArchiveEntry& entry);
json::Value stored_fit_messages(std::span<const FitArchivedMessage> messages);
json::Value fit_archive_document(json::Value definitions, const json::Value& diagnostics, json::Array fields,
                                 json::Value messages);

}  // namespace bw::core
