// The decoded Velocitek VTK log (track rows, device events turned into columns, RTK start-line data,
// origins, catalog and counters), the decoder and the boat and start-mark log builders, and the seam
// through which the import entry calls them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/device_log_records.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Counters the decoder gathers while reading one file, copied into the import diagnostics. Every
// counter saturates.
struct VtkDecodeCounters {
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
  std::uint32_t rtkCompleteStartSnapshots = 0;
  std::uint32_t rtkPortMarkSogFinite = 0;
  std::uint32_t rtkPortMarkCogFinite = 0;
  std::uint32_t rtkStbdMarkSogFinite = 0;
  std::uint32_t rtkStbdMarkCogFinite = 0;
  std::uint32_t alignedEventRecords = 0;
  std::uint32_t alignmentShiftedEvents = 0;
  std::uint64_t alignmentShiftRows = 0;
  std::uint32_t sameRowCollisions = 0;
  std::uint32_t retainedUnknownScalarFields = 0;
  std::uint32_t skippedUnrepresentableEventCoordinates = 0;
  // Event values that would land before the last row of their column (shared field names).
  std::uint32_t skippedOutOfOrderEventFields = 0;
  // Unknown trackpoint fields past the column limit.
  std::uint32_t skippedExtraValueColumns = 0;
  std::array<std::uint32_t, 4> fixStateCounts{};  // fix states 1 to 4
};

// RTK fixes of one start-line end; speed and course are derived from consecutive fixes.
struct VtkMarkFixSeries {
  std::vector<double> timestampMs;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<float> sog;
  std::vector<float> cog;
  std::size_t row_count() const { return timestampMs.size(); }
};

// Time origin in Unix seconds and coordinate origin in 1e-7 degree, against which event values are
// stored as float offsets.
struct VtkOrigins {
  std::int64_t timeOriginSeconds = 0;
  std::int32_t originLatE7 = 0;
  std::int32_t originLonE7 = 0;
};

struct VtkDenseColumn {
  std::string name;
  std::vector<float> values;
};

struct VtkHardwareDescription {
  std::optional<std::uint32_t> modelId;
  std::optional<std::uint32_t> hardwareId;
  std::optional<std::uint32_t> firmwareId;
  std::optional<std::uint32_t> serialNumberCode;
};

inline constexpr std::int64_t kVtkImportSchemaVersion = 4;

struct DecodedVtkLog {
  std::uint64_t parsedRowCount = 0;
  std::vector<double> timeMs;
  std::vector<double> latitudeDeg;
  std::vector<double> longitudeDeg;
  std::vector<float> sog;
  std::vector<float> cog;
  std::vector<float> heel;
  std::vector<float> pitch;
  std::vector<float> heading;
  std::vector<VtkDenseColumn> valueColumns;
  std::vector<ChangeSeries> changeColumns;
  VtkMarkFixSeries portMarks;
  VtkMarkFixSeries stbdMarks;
  std::vector<VtkStartSnapshot> startSnapshots;
  // Start signals and line-end button presses with the boat's last position.
  std::vector<VtkStartEvent> lineMarkCandidates;
  std::optional<VtkHardwareDescription> lastHardwareDescription;
  std::optional<std::int32_t> lastMagneticDeclination;
  VtkDecodeCounters stats;
  json::Value integerCodebooks = json::Value(json::Object());
  json::Value fieldCatalog = json::Value(json::Object());
  std::int64_t importSchemaVersion = kVtkImportSchemaVersion;
  VtkOrigins origins;
};

// The decoder and builders the entry calls, in its calling order.
struct VtkImportServices {
  Result<DecodedVtkLog> (*decode)(std::span<const std::uint8_t> bytes);
  Result<CanonicalImportRecord> (*build_boat_log)(const DecodedVtkLog& log, std::string_view file_name,
                                                  std::optional<json::Value> metadata_patch);
  Result<CanonicalImportRecord> (*build_mark_log)(const VtkMarkFixSeries& fixes, std::string_view side,
                                                  std::string_view label, std::uint32_t mark_number,
                                                  std::string_view file_name, const json::Value& boat_meta);
};

inline constexpr std::string_view kVtkEmptyBytesMessage = "VTK import bytes are empty.";

Result<DecodedVtkLog> decode_vtk_log(std::span<const std::uint8_t> bytes);
Result<CanonicalImportRecord> build_velocitek_vtk_log(const DecodedVtkLog& log, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch);
Result<CanonicalImportRecord> build_velocitek_rtk_mark_log(const VtkMarkFixSeries& fixes, std::string_view side,
                                                           std::string_view label, std::uint32_t mark_number,
                                                           std::string_view file_name, const json::Value& boat_meta);

const VtkImportServices& default_vtk_import_services();

}  // namespace bw::core
