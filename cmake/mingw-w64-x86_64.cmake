# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread needs). TV_WIN_DEPS: the folder of the libraries
# built for Windows (scripts/build-windows.sh makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TV_WIN_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TV_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TV_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TV_WIN_HOST}-windres)
set(CMAKE_AR ${TV_WIN_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TV_WIN_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

set(TV_WIN_DEPS "$ENV{TV_WIN_DEPS}" CACHE PATH "libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TV_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TV_WIN_HOST} ${TV_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TV_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C and C++ runtimes and zlib go into the program: nothing to ship beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
# Wine runs the tests: they find their data by the paths of the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
