// Where a test finds the checkout, the shared test data, the built executable, the synthetic logs
// the build generated and the library it preloads to hold a flush back. The values live
// in a source the build generates, so no test object depends on where the checkout lies and a
// compiler cache serves every clone.
#pragma once

const char* bw_test_source_dir();
const char* bw_test_testdata_dir();
const char* bw_test_executable();
const char* bw_test_generated_logs_dir();
const char* bw_test_slow_sync_preload();

#define BW_SOURCE_DIR bw_test_source_dir()
#define BW_TESTDATA_DIR bw_test_testdata_dir()
#define BW_EXECUTABLE bw_test_executable()
#define BW_GENERATED_LOGS_DIR bw_test_generated_logs_dir()
#define BW_SLOW_SYNC_PRELOAD bw_test_slow_sync_preload()
