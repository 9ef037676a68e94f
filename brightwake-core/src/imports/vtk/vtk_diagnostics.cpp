// VTK import diagnostics: the decoder's counters, copied under their own names.
#include "brightwake/core/imports/vtk/vtk_diagnostics.h"

namespace bw::core {

// Flattens a decoded log's tallies into one JSON object, so that an import can report what the
// decoder met. Most values come straight from the log's counter block; the parsed row count and
// the two mark row counts are read from the log itself, and the value column count is handed in by
// the caller. Nothing is checked or summed here, and the log is left unchanged.
json::Value build_vtk_import_diagnostics(const DecodedVtkLog& log, std::uint64_t value_column_count) {
  const VtkDecodeCounters& s = log.stats;
  json::Object fix_states;
  // Keys are one-based texts: slot 0 goes under "1", slot 3 under "4". parse_fix_state_name
  // numbers its names from 1 in the same way. A slot with a zero count still gets its key.
  for (std::size_t i = 0; i < s.fixStateCounts.size(); ++i) fix_states.insert(std::to_string(i + 1), s.fixStateCounts[i]);
  json::Object out;
  out.insert("sourceFormat", "velocitek_vtk");
  out.insert("records", s.records);
  out.insert("trackpoints", s.trackpoints);
  out.insert("validTrackpoints", s.validTrackpoints);
  // Taken from the log, not from the counter block; the import entry reports the same number as
  // boatRows.
  out.insert("parsedRows", log.parsedRowCount);
  out.insert("skippedInvalidCoreRows", s.skippedInvalidCoreRows);
  out.insert("emptyRecords", s.emptyRecords);
  out.insert("unknownFields", s.unknownFields);
  out.insert("timerEvents", s.timerEvents);
  out.insert("timerExpiredEvents", s.timerExpiredEvents);
  out.insert("timerOtherEvents", s.timerOtherEvents);
  out.insert("buttonEvents", s.buttonEvents);
  out.insert("buttonRcEvents", s.buttonRcEvents);
  out.insert("buttonPinEvents", s.buttonPinEvents);
  out.insert("buttonOtherEvents", s.buttonOtherEvents);
  out.insert("hardwareDescriptions", s.hardwareDescriptions);
  out.insert("magneticDeclinations", s.magneticDeclinations);
  out.insert("eventsWithoutTrackpoint", s.eventsWithoutTrackpoint);
  out.insert("startEventCount", s.startEventCount);
  out.insert("rtkVariant", s.rtkVariant);
  out.insert("rtkMarkRecords", s.rtkMarkRecords);
  out.insert("rtkValidPortMarks", s.rtkValidPortMarks);
  out.insert("rtkValidStbdMarks", s.rtkValidStbdMarks);
  out.insert("rtkInvalidMarks", s.rtkInvalidMarks);
  out.insert("rtkSessionRecords", s.rtkSessionRecords);
  out.insert("rtkStatusRecords", s.rtkStatusRecords);
  out.insert("rtkGunSnapshots", s.rtkGunSnapshots);
  out.insert("rtkGunTimeRecords", s.rtkGunTimeRecords);
  out.insert("rtkStartSets", s.rtkStartSets);
  out.insert("alignedEventRecords", s.alignedEventRecords);
  out.insert("alignmentShiftedEvents", s.alignmentShiftedEvents);
  out.insert("alignmentShiftRows", s.alignmentShiftRows);
  out.insert("sameRowCollisions", s.sameRowCollisions);
  out.insert("retainedUnknownScalarFields", s.retainedUnknownScalarFields);
  out.insert("skippedUnrepresentableEventCoordinates", s.skippedUnrepresentableEventCoordinates);
  // Moved, so fix_states must be completely filled before this point and not read after it.
  out.insert("fixStateCounts", std::move(fix_states));
  out.insert("portMarkRows", static_cast<std::uint64_t>(log.portMarks.row_count()));
  out.insert("stbdMarkRows", static_cast<std::uint64_t>(log.stbdMarks.row_count()));
  // The log holds no such number: the import entry reads it from the boat summary and passes 0
  // when none is found there.
  out.insert("valueColumns", value_column_count);
  return json::Value(std::move(out));
}

}  // namespace bw::core
