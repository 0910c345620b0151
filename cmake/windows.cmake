# What the Windows build (cmake/mingw-w64-x86_64.cmake) takes instead of Debian's packages.

# Windows 10 headers: Unicode calls, no min/max macros, nothing of winsock & co.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# libzip cross-built by its recipe (with Windows' own crypto for AES), static; the unzip library
# and the tests' archive maker both link it.
set(VASTREL_WINDOWS_UNZIP OFF)
if(EXISTS ${PROJECT_SOURCE_DIR}/third_party/libzip/libzip.cmake AND VASTREL_WINDOWS_UNZIP_READY)
  include(${PROJECT_SOURCE_DIR}/third_party/libzip/libzip.cmake)
  add_library(PkgConfig::LIBZIP ALIAS Vastrel::libzip)
  set(VASTREL_WINDOWS_UNZIP ON)
endif()

if(VASTREL_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with our toolchain.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
