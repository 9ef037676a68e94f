// TracTrac KML race exports: one document, one folder of placemarks per boat.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct KmlFolderGroup {
  std::string name;  // trimmed text of the folder's own name child
  std::vector<XmlDocument::Element> placemarks;
};

// The read document; element references point into `doc`, whose views borrow `*text` (held on the heap
// so the views survive moves of the document).
struct TracTracKmlDocument {
  std::unique_ptr<std::string> text;
  std::optional<XmlDocument> doc;
  std::string documentName;
  std::string eventName;
  std::string title;
  std::string comments;
  std::vector<KmlFolderGroup> groups;
};

// (event name, race name) out of "Event: <event>, Race: <race>", cut from the unchanged text.
std::pair<std::string, std::string> split_kml_event_race_label(std::string_view name);

Result<TracTracKmlDocument> read_tractrac_kml_document(std::span<const std::uint8_t> bytes);

// One boat's log from one folder group.
Result<CanonicalImportRecord> build_tractrac_kml_log(const XmlDocument& doc, const KmlFolderGroup& group,
                                                     std::uint64_t folder_index, std::uint64_t folder_count,
                                                     std::string_view document_name, std::string_view event_name,
                                                     std::string_view title, std::string_view comments,
                                                     std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch);

// The one-log road: a file with exactly one boat.
Result<CanonicalImportRecord> parse_tractrac_kml(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                 std::optional<json::Value> metadata_patch);

}  // namespace bw::core
