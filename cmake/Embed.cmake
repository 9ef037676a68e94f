# Embeds text documents (built-in JSON) into a target as std::string_view constants.
# bw_embed(target NAME file...) generates <NAME>.h declaring bw::embedded::<symbol>() per file.
function(bw_embed target name)
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  set(header ${out_dir}/brightwake/embedded/${name}.h)
  set(source ${out_dir}/${name}.cpp)
  # The generator runs in the build folder, so relative paths are resolved against the caller's sources.
  set(files)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DOUT_H=${header} -DOUT_CPP=${source} -DNAME=${name} "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedGen.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedGen.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
