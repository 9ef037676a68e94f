// What the Velocitek VTK import entry needs of the VTK decoder: the decoded log's rows, RTK start-mark
// fixes and decoder statistics, and the decoder and log builders as replaceable services.
//
// The protobuf decoder and the boat and mark log builders are not part of this build yet: the default
// services below are the seam where they plug in, and answer a plain message until then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Counters the decoder gathers while reading one file, copied into the import diagnostics.
struct VtkDecodeStats {
  std::uint32_t records = 0;
  std::uint32_t trackpoints = 0;
  std::uint32_t validTrackpoints = 0;
  std::uint32_t skippedInvalidCoreRows = 0;
  std::uint32_t emptyRecords = 0;
  std::uint32_t unknownFields = 0;
  std::uint32_t timerEvents = 0;
  std::uint32_t timerExpiredEvents = 0;
  std::uint32_t timerOtherEvents = 0;
  std::uint32_t buttonEvents = 0;
  std::uint32_t buttonRcEvents = 0;
  std::uint32_t buttonPinEvents = 0;
  std::uint32_t buttonOtherEvents = 0;
  std::uint32_t hardwareDescriptions = 0;
  std::uint32_t magneticDeclinations = 0;
  std::uint32_t eventsWithoutTrackpoint = 0;
  std::uint32_t startEventCount = 0;
  bool rtkVariant = false;
  std::uint32_t rtkMarkRecords = 0;
  std::uint32_t rtkValidPortMarks = 0;
  std::uint32_t rtkValidStbdMarks = 0;
  std::uint32_t rtkInvalidMarks = 0;
  std::uint32_t rtkSessionRecords = 0;
  std::uint32_t rtkStatusRecords = 0;
  std::uint32_t rtkGunSnapshots = 0;
  std::uint32_t rtkGunTimeRecords = 0;
  std::uint32_t rtkStartSets = 0;
  std::uint32_t alignedEventRecords = 0;
  std::uint32_t alignmentShiftedEvents = 0;
  std::uint64_t alignmentShiftRows = 0;
  std::uint32_t sameRowCollisions = 0;
  std::uint32_t retainedUnknownScalarFields = 0;
  std::uint32_t skippedUnrepresentableEventCoordinates = 0;
  std::array<std::uint32_t, 4> fixStateCounts{};  // fix states 1 to 4
};

// RTK fixes of one start-line end, as columns; the first column's length is the row count.
struct VtkMarkFixes {
  std::vector<double> timestampMs;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::size_t row_count() const { return timestampMs.size(); }
};

struct VtkDecodedLog {
  std::uint64_t parsedRowCount = 0;
  VtkMarkFixes portMarks;
  VtkMarkFixes stbdMarks;
  VtkDecodeStats stats;
};

// The decoder and builders the entry calls, in its calling order.
struct VtkImportServices {
  Result<VtkDecodedLog> (*decode)(std::span<const std::uint8_t> bytes);
  Result<CanonicalImportRecord> (*build_boat_log)(const VtkDecodedLog& log, std::string_view file_name,
                                                  std::optional<json::Value> metadata_patch);
  Result<CanonicalImportRecord> (*build_mark_log)(const VtkMarkFixes& fixes, std::string_view side,
                                                  std::string_view label, std::uint32_t mark_number,
                                                  std::string_view file_name, const json::Value& boat_meta);
};

inline constexpr std::string_view kVtkEmptyBytesMessage = "VTK import bytes are empty.";
inline constexpr std::string_view kVtkDecoderUnavailableMessage =
    "Velocitek VTK decoding is not available in this build.";

Result<VtkDecodedLog> decode_vtk_log(std::span<const std::uint8_t> bytes);
Result<CanonicalImportRecord> build_velocitek_vtk_log(const VtkDecodedLog& log, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch);
Result<CanonicalImportRecord> build_velocitek_rtk_mark_log(const VtkMarkFixes& fixes, std::string_view side,
                                                           std::string_view label, std::uint32_t mark_number,
                                                           std::string_view file_name, const json::Value& boat_meta);

const VtkImportServices& default_vtk_import_services();

}  // namespace bw::core
