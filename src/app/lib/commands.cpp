// The subsystems' register functions; a new subsystem adds one line here.
#include "app/lib/commands.h"

#include "app/chart_windows/chart_window_commands.h"
#include "app/core_session/attach_commands.h"
#include "app/core_session/cross_log_commands.h"
#include "app/core_session/export_video_commands.h"
#include "app/core_session/integrity_commands.h"
#include "app/core_session/leg_commands.h"
#include "app/core_session/line_commands.h"
#include "app/core_session/manifest_command.h"
#include "app/core_session/mutation_commands.h"
#include "app/core_session/projection_commands.h"
#include "app/core_session/race_window_commands.h"
#include "app/core_session/read_commands.h"
#include "app/core_session/sailing_class_commands.h"
#include "app/core_session/selection_commands.h"
#include "app/core_session/session_commands.h"
#include "app/core_session/statistics_window_commands.h"
#include "app/core_session/table_window_commands.h"
#include "app/core_session/track_window_commands.h"
#include "app/core_session/wind_commands.h"
#include "app/host_application/host_application_commands.h"
#include "app/imports/csv_inspect_command.h"
#include "app/imports/import_commands.h"
#include "app/incoming_files/incoming_files.h"
#include "app/kf2/cache/cache_commands.h"
#include "app/kf2/encode_commands.h"
#include "app/kf2/integrity_command.h"
#include "app/maneuver/maneuver_commands.h"
#include "app/maneuver/maneuver_window_commands.h"
#include "app/observability/heartbeat.h"
#include "app/standalone/live_window.h"
#include "app/video_media/video_media_registry.h"

namespace bw::app {

// Runtime's constructor reaches this through make_command_table before its Shell member is built,
// so the table is already filled when the shell receives it. Every function here gets the same
// table by reference. No result is checked, and a line left out still compiles: the commands of
// that subsystem are then simply not in the table.
void register_all_commands(CommandTable& table) {
  register_core_session_commands(table);
  register_attach_commands(table);
  register_cross_log_commands(table);
  register_chart_window_commands(table);
  register_core_session_integrity_commands(table);
  register_core_session_leg_commands(table);
  register_core_session_line_commands(table);
  register_core_session_manifest_command(table);
  register_core_session_mutation_commands(table);
  register_core_session_projection_commands(table);
  register_core_session_read_commands(table);
  register_core_session_selection_commands(table);
  register_core_session_wind_commands(table);
  register_sailing_class_commands(table);
  register_statistics_window_commands(table);
  register_export_video_commands(table);
  register_race_window_commands(table);
  register_table_window_commands(table);
  register_track_window_commands(table);
  register_host_application_commands(table);
  register_import_commands(table);
  register_csv_inspect_command(table);
  // make_runtime registers the managed state only after the Runtime, and with it this table, has
  // been constructed. Registering may therefore store handlers but cannot count on IncomingFiles,
  // CoreSessionHostState or VideoMediaRegistryState being there; a handler is passed the App when
  // it is called and can look for its state then.
  register_incoming_file_commands(table);
  register_kf2_cache_commands(table);
  register_kf2_encode_commands(table);
  register_kf2_integrity_command(table);
  register_live_window_commands(table);
  // Maneuver work is split over two calls: this one adds the session's recompute, selection and
  // detail commands along with the packed kernels, the next one the async graph and track window
  // commands.
  register_maneuver_commands(table);
  register_maneuver_window_commands(table);
  register_video_media_commands(table);
  register_observability_commands(table);
}

}  // namespace bw::app
