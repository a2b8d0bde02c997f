# Compiler settings of the project's own targets. Warnings and Qt's string-safety switches are set
# on each target through nmpasal_target_settings(), never as global flags, so they cover our code
# only: Qt, GoogleTest, SQLite and libpq come in as imported targets, whose headers are SYSTEM
# includes and whose warnings do not count. nmpasal_check_target_settings() at the end of the top
# folder fails the configure step when an own target was left without them.
include_guard(GLOBAL)

# Kept in the cache: a build folder configured under CI stays strict when the build itself
# re-runs CMake without CI in its environment.
option(NMPASAL_WERROR "Treat warnings as errors" OFF)
if(DEFINED ENV{CI})
  set(NMPASAL_WERROR ON CACHE BOOL "Treat warnings as errors" FORCE)
endif()

# The sanitizer build: every finding of AddressSanitizer (leaks included) and of
# UndefinedBehaviorSanitizer ends the process. Built with clang, its libraries also carry
# libFuzzer's coverage, so the fuzz targets of tests/fuzz link against them. These stay build-wide:
# every object of the process must be instrumented alike.
option(NMPASAL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(NMPASAL_FUZZ OFF)
if(NMPASAL_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${sanitizers} -fno-omit-frame-pointer -O1)
  add_link_options(${sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(NMPASAL_FUZZ ON)
  endif()
endif()

set(NMPASAL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wundef
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wsuggest-override>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND NMPASAL_WARNINGS -Wlogical-op)
endif()

# Texts are QString from UTF-8 literals written as such (u"…"_s, QStringLiteral, QLatin1String),
# never from a char* converted behind the code's back; the same for URLs.
set(NMPASAL_QT_DEFINITIONS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING)

function(nmpasal_target_settings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${NMPASAL_WARNINGS})
    # The shipped build holds the line on warnings; the sanitizer build is built by another
    # compiler whose extra warnings must not hide its findings.
    if(NMPASAL_WERROR AND NOT NMPASAL_SANITIZE)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE ${NMPASAL_QT_DEFINITIONS})
    set_property(TARGET ${target} PROPERTY NMPASAL_SETTINGS ON)
  endforeach()
endfunction()

# A shared library of ours shows only what is marked with its export macro: <target>_export.h,
# generated into the build tree, gives e.g. PLATFORM_EXPORT for `platform`.
include(GenerateExportHeader)
function(nmpasal_hide_symbols target)
  generate_export_header(${target})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>)
endfunction()

# Every target that compiles our sources, in this folder and below, must have its settings, and
# no include path into the sources (NmPasalIncludeRoots.cmake).
function(nmpasal_check_target_settings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    nmpasal_check_include_dirs(${target})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(done ${target} NMPASAL_SETTINGS)
      if(NOT done)
        message(FATAL_ERROR "${target} (${dir}) has no nmpasal_target_settings()")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    nmpasal_check_target_settings(${sub})
  endforeach()
endfunction()
