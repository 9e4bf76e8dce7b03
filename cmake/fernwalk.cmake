# Build helpers shared by the top-level CMakeLists.txt and tests/CMakeLists.txt.

# Warnings in our own code only (GoogleTest and system headers are left alone). They are errors
# where the team builds (FERNWALK_WARNINGS_AS_ERRORS: the dev and windows presets, and test.sh's
# check of the release preset), and stay warnings in the build a player makes, so that a newer
# compiler's new opinion cannot stop a player's build.
add_library(fernwalk_warnings INTERFACE)
if(MSVC)
  target_compile_options(fernwalk_warnings INTERFACE /W4 $<$<BOOL:${FERNWALK_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(fernwalk_warnings INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${FERNWALK_WARNINGS_AS_ERRORS}>:-Werror>)
  # GCC 12 reports impossible overlaps in std::string concatenation at -O2 (a known false
  # positive of its -Wrestrict), which would make every optimised build fail.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(fernwalk_warnings INTERFACE -Wno-restrict)
  endif()
endif()

if(FERNWALK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(FERNWALK_FUZZ)
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The hardening Debian builds its packages with: position-independent executables, read-only
# relocations bound at start, checked buffer functions (they need the optimiser) and stack
# protection. Sanitizer and fuzz builds bring their own instrumentation.
if(NOT WIN32 AND NOT FERNWALK_SANITIZE AND NOT FERNWALK_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Platform code lives only in files with these suffixes; each build keeps its own.
if(WIN32)
  set(FERNWALK_PLATFORM_SUFFIXES _win32 _winhttp _cng)
  set(FERNWALK_FOREIGN_SUFFIXES _posix _curl _openssl)
else()
  set(FERNWALK_PLATFORM_SUFFIXES _posix _curl _openssl)
  set(FERNWALK_FOREIGN_SUFFIXES _win32 _winhttp _cng)
endif()

# Drops the files meant for the other platform from the list named by `var`.
function(fernwalk_keep_platform_sources var)
  set(kept)
  foreach(file IN LISTS ${var})
    get_filename_component(stem "${file}" NAME_WE)
    set(foreign FALSE)
    foreach(suffix IN LISTS FERNWALK_FOREIGN_SUFFIXES)
      # foo_posix.cpp, and its test foo_posix_test.cpp
      if(stem MATCHES "${suffix}$" OR stem MATCHES "${suffix}_test$")
        set(foreign TRUE)
      endif()
    endforeach()
    if(NOT foreign)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# fernwalk_library(TARGET SOURCES DEPENDS): one static library of our own code. Every library
# reaches headers as "folder/file.h" from src/; which folder may include which is checked by
# scripts/check-layers.py, not by the include paths.
function(fernwalk_library target sources)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  find_package(Threads REQUIRED)
  target_link_libraries(${target} PUBLIC ${ARGN} Threads::Threads PRIVATE fernwalk_warnings)
endfunction()

# fernwalk_subsystem(NAME [deps...]): the library fernwalk_NAME of src/NAME/*.cpp, this
# platform's files only.
function(fernwalk_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  fernwalk_keep_platform_sources(sources)
  fernwalk_library(fernwalk_${name} "${sources}" ${ARGN})
endfunction()

# The seam interfaces: header-only, the bottom of the house beside foundation.
function(fernwalk_seams)
  add_library(fernwalk_platform INTERFACE)
  target_link_libraries(fernwalk_platform INTERFACE fernwalk_foundation)
endfunction()

# fernwalk_backend(FOLDER): the library fernwalk_platform_FOLDER of src/platform/FOLDER/*.cpp,
# an implementation of the seams that reaches nothing above them.
function(fernwalk_backend folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/${folder}/*.cpp)
  fernwalk_library(fernwalk_platform_${folder} "${sources}" fernwalk_platform)
endfunction()

# fernwalk_embed_file(FILE HEADER NAME): writes HEADER with `inline constexpr unsigned char
# NAME[]` holding FILE's bytes, again whenever FILE changes (CMake re-runs on it).
function(fernwalk_embed_file file header name)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  get_filename_component(source_name ${file} NAME)
  set(text "// Generated from ${source_name} by CMake: do not edit.\n#pragma once\n\n")
  string(APPEND text "namespace fernwalk {\n\ninline constexpr unsigned char ${name}[] = {\n")
  string(APPEND text "${bytes}\n};\n\n}  // namespace fernwalk\n")
  # Rewritten only when it changes, so nothing rebuilds for nothing.
  file(CONFIGURE OUTPUT ${header} CONTENT "${text}" @ONLY)
endfunction()
