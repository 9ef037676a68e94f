// GPX 1.0/1.1 track reader: track points of every segment with their extensions, missing speed and course
// derived from neighbouring points.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct GpxPoint {
  std::optional<double> ele;
  std::optional<double> sog;  // knots
  std::optional<double> cog;  // [0, 360)
  std::optional<double> heading;
  std::optional<double> hr;
  std::optional<double> cad;
  std::optional<double> atemp;
  std::optional<double> wtemp;
  std::int64_t time = 0;  // Unix ms
  double lat = 0;
  double lon = 0;
  std::uint32_t track_index = 0;
  std::uint32_t segment_index = 0;
  std::uint32_t point_index = 0;
};

struct GpxDerivationCounters {
  std::uint32_t derived_sog = 0;
  std::uint32_t derived_cog = 0;
};

Result<CanonicalImportRecord> parse_gpx(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch);

// Fills missing sog, cog and heading from the nearest usable neighbours of the same segment
// (points in document order).
void derive_missing_sog_cog(std::vector<GpxPoint>& points, GpxDerivationCounters& counters);

// First number under one of the names (lower case) anywhere in the range of an extensions element.
std::optional<double> gpx_extension_number(const XmlDocument& doc, XmlDocument::Range range,
                                           std::span<const std::string_view> lower_names);

}  // namespace bw::core
