# Libraries of the Windows cross build, none of which Debian ships built for Windows:
# - nlohmann/json is header-only: its headers alone are put on the include path (all of
#   /usr/include would bring the build machine's C library headers in);
# - brotli's decoder is compiled from Debian's source package, which scripts/setup unpacks into
#   .deps/brotli;
# - GoogleTest is compiled from the sources Debian's googletest package ships.
set(TALVANE_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/windows-include)
file(MAKE_DIRECTORY ${TALVANE_WINDOWS_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${TALVANE_WINDOWS_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TALVANE_WINDOWS_INCLUDE})

set(TALVANE_BROTLI_SOURCE ${PROJECT_SOURCE_DIR}/.deps/brotli CACHE PATH "Unpacked brotli source package")
if(NOT EXISTS ${TALVANE_BROTLI_SOURCE}/c/dec/decode.c)
  message(FATAL_ERROR "brotli's source is not in ${TALVANE_BROTLI_SOURCE}: run scripts/setup")
endif()
enable_language(C)
enable_language(RC)
file(GLOB BROTLI_DECODER_SOURCES ${TALVANE_BROTLI_SOURCE}/c/common/*.c ${TALVANE_BROTLI_SOURCE}/c/dec/*.c)
add_library(brotli_decoder STATIC ${BROTLI_DECODER_SOURCES})
target_include_directories(brotli_decoder SYSTEM PUBLIC ${TALVANE_BROTLI_SOURCE}/c/include)
# Its own code, not ours: built as its upstream builds it, without the project's warnings.
target_compile_options(brotli_decoder PRIVATE -w)

if(TALVANE_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Test programs run under wine, in a wine prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine ${CMAKE_BINARY_DIR}/wine)

# Windows 10 and later (per-monitor DPI functions, among others), with the wide-character API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX UNICODE _UNICODE)
