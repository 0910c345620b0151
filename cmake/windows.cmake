# What the Windows build (cmake/mingw-w64-x86_64.cmake) takes instead of Debian's packages.

# Windows 10 headers: Unicode calls, no min/max macros, nothing of winsock & co.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
# MinGW's GCC 12 at -O3 takes some std::string concatenations for overlapping copies (GCC bug
# 105329); with warnings as errors that false alarm would stop the build.
add_compile_options(-Wno-restrict)
enable_language(RC)
include(${PROJECT_SOURCE_DIR}/resources/windows_resources.cmake)

# libzip cross-built by its recipe (with Windows' own crypto for AES), static; the unzip library
# and the tests' archive maker both link it.
include(${PROJECT_SOURCE_DIR}/third_party/libzip/libzip.cmake)
add_library(PkgConfig::LIBZIP ALIAS Vastrel::libzip)

if(VASTREL_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with our toolchain.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
