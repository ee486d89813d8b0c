# The program's own version record (KV7VER_Version), written as C++ at
# configure time. Every field comes from the commit, never from the clock,
# the user or the machine, so two configures of one commit write the same
# bytes: the dates are the source date, the build user and host stay empty,
# the build environment names only the compiler.
#
# At configure time it writes <build>/generated/kv7ver.cpp into kv7_help.
# In script mode (the record's tests) it takes
#   cmake -DKV7_SOURCE_DIR=... -DKV7_VERSION_OUT=file
#         [-DKV7_BUILD_ENV=text] [-DKV7_BUILD_DEBUG=0|1] -P version_record.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/source_info.cmake)
else()
  include(${CMAKE_SOURCE_DIR}/cmake/source_info.cmake)
  set(KV7_VERSION_OUT ${CMAKE_BINARY_DIR}/generated/kv7ver.cpp)
  set(KV7_BUILD_ENV "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(KV7_BUILD_DEBUG 1)
  endif()
endif()
if(NOT DEFINED KV7_BUILD_DEBUG)
  set(KV7_BUILD_DEBUG 0)
endif()

# The build number (revision text, last changed and base revision), as
# help/verinfo.h gives it to the simulated unit too.
file(STRINGS ${KV7_SOURCE_DIR}/help/verinfo.h build_line REGEX "VERINFO_PROGRAM_BUILD = [0-9]+")
string(REGEX REPLACE ".*= ([0-9]+).*" "\\1" KV7VER_REVISION "${build_line}")
if(NOT KV7VER_REVISION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "help/verinfo.h: no VERINFO_PROGRAM_BUILD")
endif()
set(KV7VER_BUILD_DEBUG ${KV7_BUILD_DEBUG})
# Texts are cut to their fields (127 and 127 characters before the zero).
string(SUBSTRING "${KV7_REPO_URL}" 0 127 KV7VER_REPO_URL)
string(REGEX REPLACE "[^ -~]" "" KV7VER_BUILD_ENV "${KV7_BUILD_ENV}")
string(REGEX REPLACE "[\"\\]" "" KV7VER_BUILD_ENV "${KV7VER_BUILD_ENV}")
string(SUBSTRING "${KV7VER_BUILD_ENV}" 0 127 KV7VER_BUILD_ENV)

configure_file(${KV7_SOURCE_DIR}/help/gen/kv7ver.cpp.in ${KV7_VERSION_OUT} @ONLY)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  target_sources(kv7_help PRIVATE ${KV7_VERSION_OUT})
endif()
