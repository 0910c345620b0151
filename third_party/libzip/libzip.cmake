# Vastrel::libzip: libzip from Debian 13's source package, linked statically. third_party/libzip/build
# fetches and builds it once under build/libzip/<variant>, at configure time; a cross build passes
# its toolchain file and gets the matching variant, with bzip2, liblzma and libzstd built beside it.
set(_libzip_script ${CMAKE_CURRENT_LIST_DIR}/build)
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(_libzip_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE)
  get_filename_component(_libzip_variant ${CMAKE_TOOLCHAIN_FILE} NAME_WE)
else()
  set(_libzip_toolchain "")
  set(_libzip_variant native)
endif()
set(VASTREL_LIBZIP_DIR ${PROJECT_SOURCE_DIR}/build/libzip/${_libzip_variant})
execute_process(COMMAND ${_libzip_script} ${VASTREL_LIBZIP_DIR} ${_libzip_toolchain}
                RESULT_VARIABLE _libzip_result)
if(NOT _libzip_result EQUAL 0)
  message(FATAL_ERROR "libzip: ${_libzip_script} failed (${_libzip_result})")
endif()
file(GLOB _libzip_patches ${CMAKE_CURRENT_LIST_DIR}/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_libzip_script} ${_libzip_patches}
             ${CMAKE_CURRENT_LIST_DIR}/bzip2/CMakeLists.txt
             ${CMAKE_CURRENT_LIST_DIR}/inflate64/CMakeLists.txt
             ${CMAKE_CURRENT_LIST_DIR}/sqlite/CMakeLists.txt)

add_library(Vastrel::libzip STATIC IMPORTED GLOBAL)
set_target_properties(Vastrel::libzip PROPERTIES
  IMPORTED_LOCATION ${VASTREL_LIBZIP_DIR}/install/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${VASTREL_LIBZIP_DIR}/install/include)
if(WIN32)
  # The codecs the recipe cross-built; the toolchain links with -static, so -lz takes MinGW's libz.a.
  set(_libzip_lib ${VASTREL_LIBZIP_DIR}/install/lib)
  set_property(TARGET Vastrel::libzip PROPERTY INTERFACE_LINK_LIBRARIES
               ${_libzip_lib}/libinflate64.a ${_libzip_lib}/libbz2.a ${_libzip_lib}/liblzma.a
               ${_libzip_lib}/libzstd.a z bcrypt
               advapi32)
  # SQLite, cross-built beside the codecs, for vastrel-cli.
  add_library(Vastrel::sqlite3 STATIC IMPORTED GLOBAL)
  set_target_properties(Vastrel::sqlite3 PROPERTIES
    IMPORTED_LOCATION ${_libzip_lib}/libsqlite3.a
    INTERFACE_INCLUDE_DIRECTORIES ${VASTREL_LIBZIP_DIR}/install/include)
else()
  # Debian's libz.a, libbz2.a and libzstd.a are built as position-dependent code (PIE objects that
  # reach global data PC-relative) and cannot go into a shared module, so those three are linked
  # dynamically. OpenSSL's libcrypto is shared too: it keeps allocations for the life of the
  # process, which a statically linked copy inside a module that is unloaded again leaves as
  # leaks. liblzma.a is position-independent and goes in whole.
  find_package(ZLIB REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_library(VASTREL_STATIC_lzma NAMES liblzma.a REQUIRED)
  find_library(VASTREL_zstd NAMES zstd REQUIRED)
  set(_libzip_deps ${VASTREL_LIBZIP_DIR}/install/lib/libinflate64.a ZLIB::ZLIB BZip2::BZip2
                   ${VASTREL_STATIC_lzma} ${VASTREL_zstd} OpenSSL::Crypto)
  find_package(Threads REQUIRED)
  list(APPEND _libzip_deps Threads::Threads ${CMAKE_DL_LIBS})
  set_property(TARGET Vastrel::libzip PROPERTY INTERFACE_LINK_LIBRARIES "${_libzip_deps}")
endif()
