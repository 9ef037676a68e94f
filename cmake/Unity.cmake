# Unity builds: each target's sources are compiled in batches, one compiler run per batch, so the
# headers they share are parsed once per batch instead of once per source. ./scripts/test turns it
# on; it stays off for everyday builds, where one edited source recompiles alone.
option(BW_UNITY "Compile each target's sources in batches (faster clean builds)" OFF)
# 32 measured against 16 on the app tests (gcc): a quarter less CPU, the longest batch 51 s against 39 s.
set(BW_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch in a unity build")

# Sources compiled on their own even in a unity build: they define a name at file scope (in an
# anonymous namespace, static, or a macro) that another source of the same target also defines, or
# (http_front_door.cpp) a class of theirs holds an anonymous-namespace type, which gcc warns about
# (-Wsubobject-linkage) once the source is included in a batch.
# A source added later that clashes fails the unity build; ./scripts/test then names the batch and
# its sources and builds source by source. ./scripts/unity-clashes lists the lines to add here (or
# give the name in the source a more specific one). A clash of file-local overloads compiles
# silently, which that script also finds.
set(BW_UNITY_SKIP
  brightwake-core/src/auto_derived/derived_value_kernels.cpp
  brightwake-core/src/bearing_reference/bearing_conversion.cpp
  brightwake-core/src/imports/bwl/legacy_bwl.cpp
  brightwake-core/src/imports/bwl/legacy_bwl_binary.cpp
  brightwake-core/src/imports/csv/csv_frame.cpp
  brightwake-core/src/imports/csv/deckman.cpp
  brightwake-core/src/imports/csv/e1_sim.cpp
  brightwake-core/src/imports/csv/generic_track.cpp
  brightwake-core/src/imports/csv/saillogger2.cpp
  brightwake-core/src/imports/csv/saillogger_android.cpp
  brightwake-core/src/imports/csv/specialized_csv.cpp
  brightwake-core/src/imports/csv/tf35.cpp
  brightwake-core/src/imports/csv/tf35_start_events.cpp
  brightwake-core/src/imports/csv/velocitek.cpp
  brightwake-core/src/imports/datetime_text.cpp
  brightwake-core/src/imports/expedition/expedition_boats.cpp
  brightwake-core/src/imports/expedition/expedition_import.cpp
  brightwake-core/src/imports/fit/fit_import.cpp
  brightwake-core/src/imports/import_entry.cpp
  brightwake-core/src/imports/motion_alignment.cpp
  brightwake-core/src/imports/nmea/nmea_epochs.cpp
  brightwake-core/src/imports/nmea/nmea_fields.cpp
  brightwake-core/src/imports/nmea/nmea_import.cpp
  brightwake-core/src/imports/record_builders.cpp
  brightwake-core/src/imports/universal_csv/csv_candidates.cpp
  brightwake-core/src/imports/universal_csv/csv_field.cpp
  brightwake-core/src/imports/universal_csv/csv_ranking.cpp
  brightwake-core/src/imports/universal_csv/csv_text.cpp
  brightwake-core/src/imports/universal_csv/csv_time.cpp
  brightwake-core/src/imports/vkx/vkx_records.cpp
  brightwake-core/src/imports/vtk/vtk_decoder.cpp
  brightwake-core/src/imports/vtk/vtk_entry.cpp
  brightwake-core/src/imports/vtk/vtk_events.cpp
  brightwake-core/src/imports/vtk/vtk_log.cpp
  brightwake-core/src/imports/vtk/vtk_record.cpp
  brightwake-core/src/imports/vtk/vtk_wire.cpp
  brightwake-core/src/imports/window_geometry.cpp
  brightwake-core/src/imports/xml_scan.cpp
  brightwake-core/src/kf2/columnar_decode.cpp
  brightwake-core/src/kf2/legacy_header.cpp
  brightwake-core/src/kf2/legacy_metadata_encode.cpp
  brightwake-core/src/kf2/open_preparation.cpp
  brightwake-core/src/kf2_v4/writer.cpp
  brightwake-core/src/leeward_gate/windward_visit_analysis.cpp
  brightwake-core/src/legs/fleet_key_areas.cpp
  brightwake-core/src/legs/leg_segmentation.cpp
  brightwake-core/src/legs/loop_reaches.cpp
  brightwake-core/src/legs/selection_log_records.cpp
  brightwake-core/src/legs/shared_day/physical_legs.cpp
  brightwake-core/src/legs/shared_day/shared_day_preparation.cpp
  brightwake-core/src/legs/windward_gate_marks.cpp
  brightwake-core/src/lines/boat_scene_geometry.cpp
  brightwake-core/src/lines/mark_rotation.cpp
  brightwake-core/src/maneuver/packed_columns.cpp
  brightwake-core/src/maneuver/sailgp_invert_timing.cpp
  brightwake-core/src/maneuver/sailgp_transitions.cpp
  brightwake-core/src/maneuver/side_change_candidates.cpp
  brightwake-core/src/metadata/library_thumbnail.cpp
  brightwake-core/src/metrics/span_statistics.cpp
  brightwake-core/src/offset_marks/episode_grouping.cpp
  brightwake-core/src/offset_marks/offset_evidence.cpp
  brightwake-core/src/offset_marks/offset_frame.cpp
  brightwake-core/src/offset_marks/offset_mark_refinement.cpp
  brightwake-core/src/offset_marks/port_side_envelope.cpp
  brightwake-core/src/offset_marks/rounding_pivots.cpp
  brightwake-core/src/polar/polar_target.cpp
  brightwake-core/src/portable_binary/portable_binary.cpp
  brightwake-core/src/race_cut/finish_gap_steps.cpp
  brightwake-core/src/race_cut/maneuver_roundings.cpp
  brightwake-core/src/session/auto_derived.cpp
  brightwake-core/src/session/boat_window_policy.cpp
  brightwake-core/src/session/deferred_hydration.cpp
  brightwake-core/src/session/expedition_channels.cpp
  brightwake-core/src/session/list_orderings.cpp
  brightwake-core/src/session/location_cleanup.cpp
  brightwake-core/src/session/location_cleanup_apply.cpp
  brightwake-core/src/session/log_integrity.cpp
  brightwake-core/src/session/log_integrity_batch.cpp
  brightwake-core/src/session/maneuver_detection/detection_config.cpp
  brightwake-core/src/session/maneuver_detection/detection_pipeline.cpp
  brightwake-core/src/session/maneuver_detection/flag_series.cpp
  brightwake-core/src/session/maneuver_detection/maneuver_events.cpp
  brightwake-core/src/session/maneuver_special_moments/special_moments.cpp
  brightwake-core/src/session/maneuver_visuals/maneuver_trace_kernels.cpp
  brightwake-core/src/session/maneuver_visuals/maneuver_track_payload.cpp
  brightwake-core/src/session/maneuver_visuals/maneuver_track_preparation.cpp
  brightwake-core/src/session/maneuver_visuals/maneuver_typical_tracks.cpp
  brightwake-core/src/session/maneuver_visuals/maneuver_visual_request.cpp
  brightwake-core/src/session/maneuvers_window/maneuver_table.cpp
  brightwake-core/src/session/maneuvers_window/maneuvers_window_payload.cpp
  brightwake-core/src/session/metric_aggregate.cpp
  brightwake-core/src/session/mutation_apply.cpp
  brightwake-core/src/session/mutation_checks.cpp
  brightwake-core/src/session/prepared_source_buffers.cpp
  brightwake-core/src/session/projection_source_batch.cpp
  brightwake-core/src/session/resident_session.cpp
  brightwake-core/src/session/session_log_metadata.cpp
  brightwake-core/src/session/small_routines.cpp
  brightwake-core/src/session/snapshot_load.cpp
  brightwake-core/src/session/swd_sources.cpp
  brightwake-core/src/session/value_registry_read.cpp
  brightwake-core/src/session/wind_recompute.cpp
  brightwake-core/src/session/wind_recompute_request.cpp
  brightwake-core/src/swd/swd_estimation.cpp
  brightwake-core/src/swd/swd_series.cpp
  brightwake-core/src/table_export/table_export_cells.cpp
  brightwake-core/src/track/presentation/track_presentation.cpp
  brightwake-core/src/track/track_lookups.cpp
  brightwake-core/src/value_entry/clock_text.cpp
  brightwake-core/src/value_entry/coordinate_entry.cpp
  brightwake-core/src/value_entry/event_entry.cpp
  brightwake-core/src/value_entry/number_entry.cpp
  brightwake-core/src/value_entry/value_entry.cpp
  brightwake-core/src/wind/derived_wind_columns.cpp
  src/app/front/http_front_door.cpp
  src/app/kf2/cache/open_preparation.cpp
  src/app/platform/single_instance.cpp
  src/app/video_media/video_media_commands.cpp
  src/app/video_media/video_media_registry.cpp
)

# Tried sources from scripts/unity-clashes, which finds the lines this list needs.
set(BW_UNITY_EXTRA_SKIP "" CACHE STRING "Further sources to compile alone in a unity build")
foreach(src ${BW_UNITY_SKIP} ${BW_UNITY_EXTRA_SKIP})
  set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()

function(bw_unity target)
  if(BW_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BW_UNITY_BATCH_SIZE})
  endif()
endfunction()
