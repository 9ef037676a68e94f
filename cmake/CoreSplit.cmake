# Splits the core's sources between bw_core_fuzzed (what the fuzz targets run) and bw_core (the rest).
# Entries are folders or files under brightwake-core/src; a new source in a listed folder is fuzzed, a
# new folder is not. A fuzzed source may call only fuzzed sources and the foundation: the fuzz targets
# link bw_core_fuzzed alone, so a call into the rest fails their link in the checked build.
set(BW_CORE_FUZZED
  imports
  kf2
  kf2_v4
  metadata
  numeric
  portable_binary
  text
  value_entry
  # The imports' shared finishing and the saved-log writer call these.
  bearing_reference/bearing_source_metadata.cpp
  sailing_class/sailing_class_registry.cpp
  log_integrity/log_integrity.cpp
  columns/value_key.cpp
  metrics/speed_units.cpp
  columns/packed_hex.cpp
  swd/saved_wind.cpp
  swd/swd_estimation.cpp
)

set(bw_core_src ${CMAKE_SOURCE_DIR}/brightwake-core/src)
file(GLOB_RECURSE bw_core_all CONFIGURE_DEPENDS ${bw_core_src}/*.cpp ${bw_core_src}/*.c)
set(BW_CORE_FUZZED_SRCS)
foreach(entry ${BW_CORE_FUZZED})
  if(IS_DIRECTORY ${bw_core_src}/${entry})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${bw_core_src}/${entry}/*.cpp ${bw_core_src}/${entry}/*.c)
  elseif(EXISTS ${bw_core_src}/${entry})
    set(found ${bw_core_src}/${entry})
  else()
    message(FATAL_ERROR "BW_CORE_FUZZED names ${entry}, which is not under brightwake-core/src")
  endif()
  list(APPEND BW_CORE_FUZZED_SRCS ${found})
endforeach()
set(BW_CORE_REST_SRCS ${bw_core_all})
list(REMOVE_ITEM BW_CORE_REST_SRCS ${BW_CORE_FUZZED_SRCS})
