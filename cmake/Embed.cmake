# Embeds text documents (built-in JSON) into a target as std::string_view constants.
# bw_embed(target NAME file...) generates <NAME>.h declaring bw::embedded::<symbol>() per file.
#
# The files are generated while configuring, not by a build step: a build step attached to a target
# waits for everything the target links, which made each library's compiles wait for the libraries
# below it to finish. An edited document re-runs the configure step (it is a configure dependency),
# and an unchanged output is not rewritten, so nothing recompiles for nothing.
function(bw_embed target name)
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  set(header ${out_dir}/brightwake/embedded/${name}.h)
  set(source ${out_dir}/${name}.cpp)
  set(files)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  set(OUT_H ${header})
  set(OUT_CPP ${source})
  set(NAME ${name})
  set(FILES ${files})
  include(${CMAKE_SOURCE_DIR}/cmake/EmbedGen.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedGen.cmake)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
