# Include roots. Every project header is included by its path from the top of the repository
# ("suite/Globals.h", "platform/db/DB.h", "server/Schema.h"), yet no target sees the repository
# root: each target has a folder of its own in the build tree, holding links to its own folders
# (or single headers) under those same paths, and shows that folder to what links it. A source
# file thus reaches only the headers of the targets its own target links, and the build says so
# when it reaches for another.
include_guard(GLOBAL)

# nmpasal_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <path>...): each path, relative to the
# repository's top, a folder or a header, is linked under the target's root.
function(nmpasal_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  foreach(path ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "nmpasal_include_root(${target}): ${path} is not in the repository")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Made once; a second configure finds it (a link to a folder must not be written into).
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# Called for every target of ours by nmpasal_check_target_settings(): no include path into the
# source tree but the tests' and the benchmarks' own folders, so the roots stay the only way in.
function(nmpasal_check_include_dirs target)
  get_target_property(type ${target} TYPE)
  set(props INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND props INCLUDE_DIRECTORIES)
  endif()
  foreach(prop ${props})
    get_target_property(dirs ${target} ${prop})
    if(NOT dirs)
      continue()
    endif()
    foreach(dir ${dirs})
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${dir}" NORMALIZE in_build)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE in_source)
      if(in_build OR NOT in_source OR dir MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
      if(NOT rel MATCHES "^(tests|bench)(/|$)")
        message(FATAL_ERROR "${target}: ${dir} is an include path into the sources; "
                            "link the target whose root shows it (nmpasal_include_root)")
      endif()
    endforeach()
  endforeach()
endfunction()
