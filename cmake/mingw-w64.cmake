# Cross build of the Windows program with Debian's mingw-w64 (GCC, posix thread model).
#
# The posix compilers are required: the default win32 model has no std::thread or std::mutex.
# Everything is linked statically, so Fernwalk.exe and the test programs need nothing but the
# system's own DLLs. Test programs run under wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FERNWALK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${FERNWALK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERNWALK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${FERNWALK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FERNWALK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system Fernwalk runs on; the wide-character API throughout.
set(fernwalk_windows_defines "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -DNOMINMAX")
set(CMAKE_C_FLAGS_INIT   "${fernwalk_windows_defines}")
set(CMAKE_CXX_FLAGS_INIT "${fernwalk_windows_defines}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(fernwalk_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${fernwalk_source_root}/scripts/wine-run.sh")
