# Unity builds: each target's sources are compiled in batches, one compiler run per batch, so the
# headers they share are parsed once per batch instead of once per source. ./scripts/test turns it
# on; it stays off for everyday builds, where one edited source recompiles alone.
option(BW_UNITY "Compile each target's sources in batches (faster clean builds)" OFF)
set(BW_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch in a unity build")

# Sources compiled on their own even in a unity build: they define a name at file scope (in an
# anonymous namespace, static, or a macro) that another source of the same target also defines, or
# (http_front_door.cpp) a class of theirs holds an anonymous-namespace type, which gcc warns about
# (-Wsubobject-linkage) once the source is included in a batch.
# A source added later that clashes fails the unity build; ./scripts/test then names the batch and
# its sources and builds source by source. ./scripts/unity-clashes lists the lines to add here (or
# give the name in the source a more specific one). A clash of file-local overloads compiles
# silently, which that script also finds.
set(BW_UNITY_SKIP
  brightwake-core/src/imports/expedition/expedition_boats.cpp
  brightwake-core/src/imports/expedition/expedition_import.cpp
  brightwake-core/src/imports/nmea/nmea_fields.cpp
  brightwake-core/src/imports/nmea/nmea_import.cpp
  brightwake-core/src/imports/universal_csv/csv_candidates.cpp
  brightwake-core/src/imports/universal_csv/csv_field.cpp
  brightwake-core/src/imports/universal_csv/csv_ranking.cpp
  brightwake-core/src/imports/universal_csv/csv_text.cpp
  brightwake-core/src/imports/universal_csv/csv_time.cpp
  brightwake-core/src/imports/vkx/vkx_records.cpp
  brightwake-core/src/kf2/columnar_decode.cpp
  brightwake-core/src/kf2/legacy_metadata_encode.cpp
  brightwake-core/src/kf2/open_preparation.cpp
  brightwake-core/tests/auto_derived/derived_value_kernels_test.cpp
  brightwake-core/tests/bearing_reference/geomagnetic_model_test.cpp
  brightwake-core/tests/boat_color/boat_color_test.cpp
  brightwake-core/tests/imports/csv_dialect_readers_test.cpp
  brightwake-core/tests/imports/gpx_test.cpp
  brightwake-core/tests/imports/merge_test.cpp
  brightwake-core/tests/imports/nmea/nmea_import_test.cpp
  brightwake-core/tests/imports/saillogger_android_test.cpp
  brightwake-core/tests/imports/tf35_start_events_test.cpp
  brightwake-core/tests/imports/universal_csv/csv_binding_test.cpp
  brightwake-core/tests/imports/universal_csv/csv_import_test.cpp
  brightwake-core/tests/imports/universal_csv/csv_inspection_test.cpp
  brightwake-core/tests/imports/universal_csv/csv_text_test.cpp
  brightwake-core/tests/imports/vtk/vtk_decoder_test.cpp
  brightwake-core/tests/kf2/kf2_encode_request_test.cpp
  brightwake-core/tests/kf2/kf2_v4_open_test.cpp
  brightwake-core/tests/kf2/legacy_rewrite_test.cpp
  brightwake-core/tests/leeward_gate/gate_analysis_test.cpp
  brightwake-core/tests/leeward_gate/gate_classification_test.cpp
  brightwake-core/tests/legs/selection_log_records_test.cpp
  brightwake-core/tests/legs/shared_day_test.cpp
  brightwake-core/tests/lines/track_line_projection_test.cpp
  brightwake-core/tests/maneuver/sailgp_kernels_test.cpp
  brightwake-core/tests/maneuver/side_change_candidates_test.cpp
  brightwake-core/tests/metadata/kf2_meta_only_test.cpp
  brightwake-core/tests/metadata/library_thumbnail_test.cpp
  brightwake-core/tests/metrics/span_statistics_test.cpp
  brightwake-core/tests/metrics/time_weighted_test.cpp
  brightwake-core/tests/numeric/angles_test.cpp
  brightwake-core/tests/numeric/civil_time_test.cpp
  brightwake-core/tests/numeric/geodesy_test.cpp
  brightwake-core/tests/numeric/statistics_test.cpp
  brightwake-core/tests/offset_marks/offset_mark_refinement_test.cpp
  brightwake-core/tests/polar/polar_target_test.cpp
  brightwake-core/tests/race_cut/maneuver_roundings_test.cpp
  brightwake-core/tests/records/core_records_test.cpp
  brightwake-core/tests/records/record_round_trip_test.cpp
  brightwake-core/tests/sailing_class/sailing_class_registry_test.cpp
  brightwake-core/tests/sailing_class/sailing_class_resolution_test.cpp
  brightwake-core/tests/session/column_value_range_test.cpp
  brightwake-core/tests/session/distribution_density_test.cpp
  brightwake-core/tests/session/incremental_projection_test.cpp
  brightwake-core/tests/session/kf2_v4_attach_test.cpp
  brightwake-core/tests/session/location_cleanup_test.cpp
  brightwake-core/tests/session/log_integrity_test.cpp
  brightwake-core/tests/session/maneuver_detection/detection_pipeline_test.cpp
  brightwake-core/tests/session/maneuver_special_moments/special_moments_test.cpp
  brightwake-core/tests/session/maneuver_visuals/maneuver_trace_kernels_test.cpp
  brightwake-core/tests/session/maneuver_visuals/maneuver_tracks_test.cpp
  brightwake-core/tests/session/maneuver_visuals/maneuver_visual_request_test.cpp
  brightwake-core/tests/session/maneuvers_window/maneuver_table_test.cpp
  brightwake-core/tests/session/maneuvers_window/maneuvers_window_payload_test.cpp
  brightwake-core/tests/session/mutation_checks_test.cpp
  brightwake-core/tests/session/prepared_source_buffers_test.cpp
  brightwake-core/tests/session/projection_mutation_test.cpp
  brightwake-core/tests/session/projection_source_batch_test.cpp
  brightwake-core/tests/session/session_log_metadata_test.cpp
  brightwake-core/tests/session/small_routines_test.cpp
  brightwake-core/tests/session/wind_annotation_test.cpp
  brightwake-core/tests/session/wind_recompute_test.cpp
  brightwake-core/tests/session/window_shared_test.cpp
  brightwake-core/tests/swd/saved_wind_test.cpp
  brightwake-core/tests/swd/swd_cache_test.cpp
  brightwake-core/tests/swd/swd_estimation_test.cpp
  brightwake-core/tests/swd/swd_series_test.cpp
  brightwake-core/tests/track/track_lookups_test.cpp
  brightwake-core/tests/track/track_presentation_test.cpp
  brightwake-core/tests/value_entry/value_entry_test.cpp
  brightwake-core/tests/wind/derived_wind_columns_test.cpp
  brightwake-core/tests/wind/generated_track_test.cpp
  src/app/front/http_front_door.cpp
  tests/app/core_session_leg_commands_test.cpp
  tests/app/core_session_wind_commands_test.cpp
  tests/app/imports/csv_inspect_command_test.cpp
  tests/app/imports/gpx_import_command_test.cpp
  tests/app/kf2_cache/cache_faults_test.cpp
  tests/app/kf2_cache/cache_store_test.cpp
  tests/app/kf2_cache/import_stage_test.cpp
  tests/app/observability_test.cpp
  tests/app/video_media_test.cpp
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
