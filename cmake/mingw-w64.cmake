# Cross-compiles for Windows with Debian's MinGW-w64, posix thread model.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVELTRIN_WINDOWS_ARCH=i686 ...
# VELTRIN_WINDOWS_ARCH is x86_64 (the default) or i686.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELTRIN_WINDOWS_ARCH)
    set(VELTRIN_WINDOWS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VELTRIN_WINDOWS_ARCH})
# try_compile projects read this file again and need the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRIN_WINDOWS_ARCH)

# The -posix compilers by name: the plain names follow the machine's
# alternatives, which may point at the win32 thread model.
set(triplet ${VELTRIN_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The static Qt lives in its own cache folder, named by CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
