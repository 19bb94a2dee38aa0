# cmake -DROOT=<source tree> -DLAYERS=<folders, bottom first> -P check_includes.cmake
#
# Fails when a file of a layer folder includes a folder above its own, or a
# folder of the tree that is no layer (tests/, tools/...), or climbs out of
# its folder with "..": each layer may build on its own folder and the ones
# below it only. Angle-bracket includes count too, as the tree's root is on
# the include path and <tip/x.h> finds the same file as "tip/x.h".
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DLAYERS=<a;b;...> -P check_includes.cmake")
endif()

set(violations "")
set(checked 0)
list(LENGTH LAYERS layer_count)
foreach(rank RANGE 0 ${layer_count})
  if(rank EQUAL layer_count)
    break()
  endif()
  list(GET LAYERS ${rank} layer)
  if(NOT IS_DIRECTORY "${ROOT}/${layer}")
    # A list that names a folder no longer there checks nothing of it.
    list(APPEND violations "${layer}/: no such layer folder")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" LIST_DIRECTORIES false
       "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp" "${ROOT}/${layer}/*.c" "${ROOT}/${layer}/*.cpp"
       "${ROOT}/${layer}/*.cc" "${ROOT}/${layer}/*.inl" "${ROOT}/${layer}/*.rc" "${ROOT}/${layer}/*.idl"
       "${ROOT}/${layer}/*.in")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" target "${line}")
      if(target MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND violations "${file} includes ${target}: out of its folder")
        continue()
      endif()
      if(NOT target MATCHES "/")
        continue()  # its own folder's or a generated file, or a system header
      endif()
      string(REGEX REPLACE "/.*$" "" folder "${target}")
      list(FIND LAYERS "${folder}" target_rank)
      if(target_rank GREATER rank)
        list(APPEND violations "${file} includes ${target}: ${folder}/ is above ${layer}/")
      elseif(target_rank EQUAL -1 AND IS_DIRECTORY "${ROOT}/${folder}")
        list(APPEND violations "${file} includes ${target}: ${folder}/ is no layer")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  list(APPEND violations "no file found in the layer folders")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the order of the layers (${LAYERS}):\n  ${text}")
endif()
message(STATUS "${checked} files of ${LAYERS}: every include at or below its own layer")
