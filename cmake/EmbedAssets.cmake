# mirrowvale_embed_assets(<target> ROOT <folder> FUNCTION <c++ function name>)
#
# Compresses every file under ROOT with the brotli tool at build time and compiles the
# results into <target> as a table of assets keyed by their path below ROOT ("/index.html").
# The generated source defines `mirrowvale::config::EmbeddedAssetTable <FUNCTION>()`.
# An html page is embedded with @MIRROWVALE_VERSION@ replaced by the project's version,
# so the version shown by the page is the one of project() in CMakeLists.txt.
find_program(BROTLI_TOOL brotli REQUIRED)

function(mirrowvale_embed_assets target)
  cmake_parse_arguments(ARG "" "ROOT;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${ARG_ROOT}/*")
  list(FILTER files EXCLUDE REGEX "/artwork/|\\.md$")
  list(SORT files)

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}")
  set(compressed "")
  set(listing "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH key "${ARG_ROOT}" "${file}")
    set(br "${out_dir}/${key}.br")
    get_filename_component(br_dir "${br}" DIRECTORY)
    set(plain "${file}")
    if(file MATCHES "\\.html$")
      # The copy is written at build time, so editing the page needs no new configure
      # run; a new version changes this command, which makes Ninja write it again.
      set(plain "${out_dir}/${key}")
      add_custom_command(
        OUTPUT "${plain}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${br_dir}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${plain} -DVERSION=${PROJECT_VERSION}
                -P "${PROJECT_SOURCE_DIR}/cmake/WriteVersionIntoPage.cmake"
        DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/WriteVersionIntoPage.cmake"
        COMMENT "Writing version ${PROJECT_VERSION} into ${key}"
        VERBATIM)
    endif()
    add_custom_command(
      OUTPUT "${br}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${br_dir}"
      COMMAND ${BROTLI_TOOL} --force --quality=11 --output=${br} ${plain}
      DEPENDS "${plain}"
      COMMENT "Compressing ${key}"
      VERBATIM)
    list(APPEND compressed "${br}")
    list(APPEND listing "${key}|${plain}|${br}")
  endforeach()

  set(source "${out_dir}.cpp")
  set(list_file "${out_dir}.list")
  string(REPLACE ";" "\n" listing_text "${listing}")
  file(WRITE "${list_file}.in" "${listing_text}\n")
  configure_file("${list_file}.in" "${list_file}" COPYONLY)
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DOUTPUT=${source} -DFUNCTION=${ARG_FUNCTION}
            -P "${PROJECT_SOURCE_DIR}/cmake/WriteAssetTable.cmake"
    DEPENDS "${list_file}" "${PROJECT_SOURCE_DIR}/cmake/WriteAssetTable.cmake" ${compressed}
    COMMENT "Writing the asset table ${ARG_FUNCTION}"
    VERBATIM)
  # The source names the .br files only through .incbin, so it is rebuilt whenever they change.
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${compressed}")
  target_sources(${target} PRIVATE "${source}")
endfunction()
