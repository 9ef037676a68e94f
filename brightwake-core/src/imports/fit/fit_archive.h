// The FIT archive document as the import stores and answers it: compact JSON text or, for the saved
// log, its portable binary form (the reply's text written from it), in one pass from the archive's
// samples without a tree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/portable_binary/portable_binary.h"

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

inline constexpr std::uint64_t kFitArchiveContractVersion = 1;

inline constexpr std::string_view kFitProjectionNote =
    "Numeric sample leaves use Float32; exact typed source values remain in this archive.";

// A piece of the document in the forms asked for: compact text (`with_text`) and the binary form
// (`with_binary`). `fits` turns false when an array of the piece holds more items than the binary
// form allows (the saved log's writer then reads the text and refuses it with the encoding's own
// message).
struct FitArchivePiece {
  FitArchivePiece() = default;
  FitArchivePiece(bool text, bool binary) : with_text(text), with_binary(binary) {}

  bool empty() const { return text.empty() && binary.empty(); }

  bool with_text = true;
  bool with_binary = false;
  bool fits = true;
  std::string text;
  Bytes binary;
  int depth = 0;  // deepest nesting of the piece's items inside the document (its members at 1)
};

// The "definitions" list, in file order.
void write_fit_definitions(std::span<const FitArchivedDefinition> definitions, FitArchivePiece& out);
// One element of "fields": the entry's descriptor (taken) with "identity" and "entries"; its samples
// are freed once written. Appended to `out` after a comma when `out` holds a field already.
void write_fit_field(const std::string& key, FitArchiveEntry& entry, FitArchivePiece& out);
// The "messages" list, in file order.
void write_fit_messages(std::span<const FitArchivedMessage> messages, FitArchivePiece& out);

// The document, members in ascending byte order, from its pieces (`field_runs`: the "fields" list's
// elements in key order, run by run; `field_count` of them), all in the same forms: as compact text
// from text pieces, or from binary pieces a value held in the binary form only (PortableBinaryText).
json::Value fit_archive_document(FitArchivePiece definitions, const json::Value& diagnostics,
                                 std::vector<FitArchivePiece> field_runs, std::size_t field_count,
                                 FitArchivePiece messages);

}  // namespace bw::core
