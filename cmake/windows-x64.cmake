# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (the POSIX threads flavour, so that
# std::thread works), against the libraries that scripts/windows-deps builds into its prefix.
# The prefix comes from -DTRELLION_WINDOWS_PREFIX=... or the environment variable of that name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT TRELLION_WINDOWS_PREFIX)
    set(TRELLION_WINDOWS_PREFIX "$ENV{TRELLION_WINDOWS_PREFIX}")
endif()
if(NOT TRELLION_WINDOWS_PREFIX OR NOT IS_DIRECTORY "${TRELLION_WINDOWS_PREFIX}")
    message(FATAL_ERROR "No Windows library prefix: run scripts/windows-deps and pass the folder it prints "
                        "as -DTRELLION_WINDOWS_PREFIX or in the environment variable TRELLION_WINDOWS_PREFIX")
endif()
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRELLION_WINDOWS_PREFIX)

# Libraries, headers and CMake packages come from the prefix (Qt in its own folder) and the
# compiler's own folder (zlib); programs (Qt's moc, rcc and uic are Linux programs) from this machine.
set(CMAKE_FIND_ROOT_PATH "${TRELLION_WINDOWS_PREFIX}" "${TRELLION_WINDOWS_PREFIX}/qt" /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the prefix alone.
set(ENV{PKG_CONFIG_LIBDIR} "${TRELLION_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs the build itself runs (a generator, test discovery) run under Wine.
find_program(TRELLION_WINE wine)
if(TRELLION_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TRELLION_WINE}")
endif()
