# BLAKE3 from the upstream C sources that Debian's librust-blake3-dev installs; nothing is copied into the tree.
file(GLOB BW_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
if(NOT BW_BLAKE3_DIRS)
  message(FATAL_ERROR "BLAKE3 C sources not found under /usr/share/cargo/registry/blake3-*/c: run ./scripts/setup (package librust-blake3-dev).")
endif()
list(SORT BW_BLAKE3_DIRS)
list(GET BW_BLAKE3_DIRS -1 BW_BLAKE3_DIR)
message(STATUS "BLAKE3 sources: ${BW_BLAKE3_DIR}")

set(BW_BLAKE3_SRCS ${BW_BLAKE3_DIR}/blake3.c ${BW_BLAKE3_DIR}/blake3_dispatch.c ${BW_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND BW_BLAKE3_SRCS
    ${BW_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
    ${BW_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${BW_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
    ${BW_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
  set(BW_BLAKE3_DEFS "")
else()
  set(BW_BLAKE3_DEFS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(blake3 STATIC ${BW_BLAKE3_SRCS})
target_include_directories(blake3 SYSTEM PUBLIC ${BW_BLAKE3_DIR})
target_compile_definitions(blake3 PRIVATE ${BW_BLAKE3_DEFS})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
