# What the Windows build (cmake/mingw-w64-x86_64.cmake) takes instead of Debian's packages.

# Windows 10 headers: Unicode calls, no min/max macros, nothing of winsock & co.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# libzip and zlib as the archives recipe cross-builds them, static; without them there is no
# unzip/ in the build.
set(VASTREL_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built static libzip and zlib")
set(VASTREL_HAVE_LIBZIP OFF)
if(VASTREL_WINDOWS_DEPS AND EXISTS "${VASTREL_WINDOWS_DEPS}/lib/libzip.a")
  find_package(ZLIB REQUIRED)
  add_library(vastrel_libzip STATIC IMPORTED)
  set_target_properties(vastrel_libzip PROPERTIES
    IMPORTED_LOCATION "${VASTREL_WINDOWS_DEPS}/lib/libzip.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VASTREL_WINDOWS_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
    INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt")
  add_library(PkgConfig::LIBZIP ALIAS vastrel_libzip)
  set(VASTREL_HAVE_LIBZIP ON)
endif()

if(VASTREL_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with our toolchain.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
