# Unity builds: each target's sources are compiled in batches, one compiler run per batch, so the
# headers they share are parsed once per batch instead of once per source. ./scripts/test turns it
# on; it stays off for everyday builds, where one edited source recompiles alone.
option(BW_UNITY "Compile each target's sources in batches (faster clean builds)" OFF)
# 32 measured against 16 on the app tests (gcc): a quarter less CPU, the longest batch 51 s against 39 s.
set(BW_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch in a unity build")

# Sources compiled on their own even in a unity build: they define a name at file scope (in an
# anonymous namespace, static, or a macro) that another source of the same target also defines, or
# a class of theirs with external linkage holds an anonymous-namespace type, which gcc warns about
# (-Wsubobject-linkage) once the source is included in a batch.
# A source added later that clashes fails the unity build; ./scripts/test then names the batch and
# its sources and builds source by source. ./scripts/unity-clashes lists the lines to add here (or
# give the name in the source a more specific one). A clash of file-local overloads compiles
# silently, which that script also finds.
set(BW_UNITY_SKIP
  brightwake-core/src/imports/expedition/expedition_boats.cpp
  src/app/front/http_front_door.cpp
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
