# Build helpers shared by the top-level CMakeLists.txt and tests/CMakeLists.txt.

# Warnings are errors in our own code only (GoogleTest and system headers are left alone).
add_library(fernwalk_warnings INTERFACE)
if(MSVC)
  target_compile_options(fernwalk_warnings INTERFACE /W4 /WX)
else()
  target_compile_options(fernwalk_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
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

# fernwalk_subsystem(NAME [deps...]): a static library fernwalk_NAME of src/NAME/*.cpp.
# Headers are included as "NAME/file.h" from src/.
function(fernwalk_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  fernwalk_keep_platform_sources(sources)
  if(name STREQUAL "tracking")
    # The tracker loop reaches up into the bridge, so it is a library of its own above it
    # (fernwalk_tracker_loop, CMakeLists.txt).
    list(FILTER sources EXCLUDE REGEX "/tracker_loop[^/]*\\.cpp$")
  endif()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(fernwalk_${name} STATIC ${sources})
  target_include_directories(fernwalk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                     ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(fernwalk_${name} PUBLIC ${ARGN} PRIVATE fernwalk_warnings)
  find_package(Threads REQUIRED)
  target_link_libraries(fernwalk_${name} PUBLIC Threads::Threads)
endfunction()

# The implementations behind the seams: one library per platform folder that has sources.
# fernwalk_all is every subsystem plus this build's platform implementations.
function(fernwalk_platform_libraries)
  add_library(fernwalk_all INTERFACE)
  target_link_libraries(fernwalk_all INTERFACE fernwalk_overlay)
  set(folders headless)
  if(WIN32)
    list(APPEND folders win32)
  else()
    list(APPEND folders linux)
  endif()
  foreach(folder IN LISTS folders)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/${folder}/*.cpp)
    if(sources)
      add_library(fernwalk_platform_${folder} STATIC ${sources})
      target_link_libraries(fernwalk_platform_${folder} PUBLIC fernwalk_overlay
                            PRIVATE fernwalk_warnings)
      target_link_libraries(fernwalk_all INTERFACE fernwalk_platform_${folder})
    endif()
  endforeach()
endfunction()
