# Read by ctest (not by cmake) in place of one test executable's GoogleTest include file.
#
# By default every test case is its own CTest test, as gtest_discover_tests registers it, so
# `ctest -R Suite.case` runs one case. With BW_TEST_BATCHES=1 in the environment (./scripts/test sets
# it), the cases of the executable run in a few processes instead: each start of a sanitizer build
# costs about a tenth of a CPU second (loading a large binary, static initialisers, the leak check at
# exit), which over a thousand cases is minutes. The batches are GoogleTest shards
# (GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX, cases dealt round-robin), so a new test needs no edit here;
# the long cases named in bw_tests_alone run as their own tests, started first, to keep the wall
# time balanced. A failing case is named in its batch's output ("[  FAILED  ] Suite.case"), the
# leak check still runs at the end of every process, and every case still runs exactly once.
#
# Set by the caller: bw_gtest_include (the include file gtest_discover_tests wrote), bw_batch_name
# (the executable's target name), bw_batch_size (cases per batch), bw_tests_alone (case names).

if(NOT "$ENV{BW_TEST_BATCHES}" STREQUAL "1")
  include("${bw_gtest_include}")
  return()
endif()

# ctest defines add_test and set_tests_properties; while the per-case file is read, they only
# record the cases, and the originals (_add_test, _set_tests_properties) register the batches.
if(NOT bw_batch_commands_defined)
  set(bw_batch_commands_defined TRUE)
  function(add_test name)
    set(bw_batch_cases ${bw_batch_cases} "${name}" PARENT_SCOPE)
    if(NOT bw_batch_command)
      # The executable and its arguments, without the one-case filter.
      set(command ${ARGN})
      list(FILTER command EXCLUDE REGEX "^--gtest_filter=")
      set(bw_batch_command ${command} PARENT_SCOPE)
    endif()
  endfunction()
  function(set_tests_properties)
    if(bw_batch_properties)
      return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "PROPERTIES")
    cmake_parse_arguments(prop "" "WORKING_DIRECTORY;SKIP_REGULAR_EXPRESSION" "ENVIRONMENT"
                          ${arg_PROPERTIES})
    set(bw_batch_directory "${prop_WORKING_DIRECTORY}" PARENT_SCOPE)
    set(bw_batch_environment "${prop_ENVIRONMENT}" PARENT_SCOPE)
    set(bw_batch_properties TRUE PARENT_SCOPE)
  endfunction()
endif()

set(bw_batch_cases)
set(bw_batch_command)
set(bw_batch_properties FALSE)
set(bw_batch_directory)
set(bw_batch_environment)
include("${bw_gtest_include}")
if(NOT bw_batch_command)
  return()  # not built yet: the include file registered its NOT_BUILT placeholder
endif()

# A skipped case (no testdata) shows in the batch's output; a batch is never reported skipped as a
# whole, since that would hide the cases that ran beside it.
set(bw_alone_here)
foreach(case IN LISTS bw_tests_alone)
  list(FIND bw_batch_cases "${case}" found)
  if(found GREATER -1)
    list(APPEND bw_alone_here "${case}")
    _add_test("${case}" ${bw_batch_command} "--gtest_filter=${case}")
    _set_tests_properties("${case}" PROPERTIES WORKING_DIRECTORY "${bw_batch_directory}"
      ENVIRONMENT "${bw_batch_environment}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" COST 1000)
  endif()
endforeach()

list(LENGTH bw_batch_cases bw_case_count)
list(LENGTH bw_alone_here bw_alone_count)
math(EXPR bw_rest "${bw_case_count} - ${bw_alone_count}")
if(bw_rest LESS_EQUAL 0)
  return()
endif()
math(EXPR bw_shards "(${bw_rest} + ${bw_batch_size} - 1) / ${bw_batch_size}")
set(bw_rest_filter)
if(bw_alone_here)
  list(JOIN bw_alone_here ":" bw_rest_filter)
  set(bw_rest_filter "--gtest_filter=-${bw_rest_filter}")
endif()
math(EXPR bw_last "${bw_shards} - 1")
foreach(index RANGE ${bw_last})
  math(EXPR number "${index} + 1")
  if(number LESS 10)
    set(number "0${number}")
  endif()
  set(batch "${bw_batch_name}.batch${number}")
  _add_test("${batch}" ${bw_batch_command} ${bw_rest_filter})
  _set_tests_properties("${batch}" PROPERTIES WORKING_DIRECTORY "${bw_batch_directory}"
    ENVIRONMENT "${bw_batch_environment};GTEST_TOTAL_SHARDS=${bw_shards};GTEST_SHARD_INDEX=${index}"
    COST 10)
endforeach()
