# Fails when a lower layer of src/ includes a header of a higher one. Each folder of src/ is a layer;
# an include across the layers the wrong way would compile today and tangle the subsystems for good,
# so the build refuses it instead.
#
#   cmake -DSOURCE_DIR=<src> -P cmake/CheckLayers.cmake
#
# Every entry names a folder and the other folders it may include; a folder may always include its
# own files. Folders not named here (screens, app, cli, widget) sit on top of everything and are not
# checked.
cmake_minimum_required(VERSION 3.25)

set(INKVALE_LAYERS
    "model:"
    "theme:       model"
    "platform:    model"
    "site:        model platform"
    "catalogue:   model platform"
    "tracker:     model platform catalogue theme"
    "offline:     model platform site catalogue tracker"
    "cloud:       model platform tracker catalogue"
    "integration: model platform catalogue tracker"
    "search:      model platform"
    "core:        model platform site catalogue theme tracker offline cloud integration search")

set(INKVALE_LAYERS_CHECKED)
foreach(_layers_entry IN LISTS INKVALE_LAYERS)
  if(NOT _layers_entry MATCHES "^([a-z_]+):(.*)$")
    message(FATAL_ERROR "CheckLayers: cannot read the layer entry \"${_layers_entry}\"")
  endif()
  list(APPEND INKVALE_LAYERS_CHECKED ${CMAKE_MATCH_1})
  separate_arguments(INKVALE_LAYER_ALLOWS_${CMAKE_MATCH_1} UNIX_COMMAND "${CMAKE_MATCH_2}")
endforeach()

# The top-level list file includes this script only to learn which folders to watch.
if(INKVALE_LAYERS_TABLE_ONLY)
  return()
endif()

if(NOT DEFINED SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake (got \"${SOURCE_DIR}\")")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

# Only a prefix naming a folder of the tree counts, so <QtCore/QString> and the like pass untouched.
# Angle brackets are read too: src/ is on the include path, so <cloud/X.h> reaches the same header.
file(GLOB _layers_entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(_layers_known ${INKVALE_LAYERS_CHECKED})
foreach(_layers_entry IN LISTS _layers_entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${_layers_entry}")
    list(APPEND _layers_known ${_layers_entry})
  endif()
endforeach()

set(_layers_include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
set(_layers_count 0)
foreach(_layers_layer IN LISTS INKVALE_LAYERS_CHECKED)
  file(GLOB_RECURSE _layers_files "${SOURCE_DIR}/${_layers_layer}/*.h" "${SOURCE_DIR}/${_layers_layer}/*.cpp")
  list(SORT _layers_files)
  foreach(_layers_file IN LISTS _layers_files)
    file(READ "${_layers_file}" _layers_text)
    # The text becomes a list of lines: a semicolon, a bracket or a backslash would merge or split
    # them and throw off the line numbers, and none of them matters to an include line.
    string(REGEX REPLACE "[][;\\\\]" " " _layers_text "${_layers_text}")
    string(REPLACE "\n" ";" _layers_lines "${_layers_text}")
    cmake_path(GET _layers_file PARENT_PATH _layers_dir)
    set(_layers_line_number 0)
    foreach(_layers_line IN LISTS _layers_lines)
      math(EXPR _layers_line_number "${_layers_line_number} + 1")
      if(NOT _layers_line MATCHES "${_layers_include_regex}")
        continue()
      endif()
      set(_layers_path "${CMAKE_MATCH_1}")
      # "../cloud/X.h" from src/tracker reaches src/cloud all the same.
      if(_layers_path MATCHES "^\\.\\.?/")
        cmake_path(ABSOLUTE_PATH _layers_path BASE_DIRECTORY "${_layers_dir}" NORMALIZE)
        cmake_path(IS_PREFIX SOURCE_DIR "${_layers_path}" NORMALIZE _layers_inside)
        if(NOT _layers_inside)
          continue()
        endif()
        cmake_path(RELATIVE_PATH _layers_path BASE_DIRECTORY "${SOURCE_DIR}")
      endif()
      if(NOT _layers_path MATCHES "^([^/]+)/")
        continue()
      endif()
      set(_layers_other "${CMAKE_MATCH_1}")
      if(_layers_other STREQUAL _layers_layer
         OR _layers_other IN_LIST INKVALE_LAYER_ALLOWS_${_layers_layer}
         OR NOT _layers_other IN_LIST _layers_known)
        continue()
      endif()
      message(NOTICE "${_layers_file}:${_layers_line_number}: ${_layers_layer} may not include ${_layers_path}")
      math(EXPR _layers_count "${_layers_count} + 1")
    endforeach()
  endforeach()
endforeach()

if(_layers_count GREATER 0)
  message(FATAL_ERROR "${_layers_count} include(s) cross the layers the wrong way; see cmake/CheckLayers.cmake "
                      "for which folder may include which.")
endif()
