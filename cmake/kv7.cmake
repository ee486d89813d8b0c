# kv7_library(<target> <folder> [EXCLUDE <file>...])
# One static library per folder, made of the folder's own .cpp files (not its
# subfolders). A folder without sources yet gets an empty library, so that
# later work only adds files. Libraries of core folders are collected
# in KV7_CORE_LIBS.
function(kv7_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${ex})
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(folder MATCHES "^(core/|link$|help$|print$|remote$|instruments|tools|jtag)")
    set(KV7_CORE_LIBS ${KV7_CORE_LIBS} ${target} PARENT_SCOPE)
  endif()
endfunction()

# kv7_test_program(<name> <folder> <libraries>...)
# One GoogleTest program per test folder, made of all its .cpp files. A
# parameterised test is registered under the name its name generator gives,
# without the printed bytes of its parameter (NO_PRETTY_VALUES). Tests find
# what the build writes through the compile definition KV7_BINARY_DIR (the
# build folder they were built in, whatever its name), the sources through
# KV7_SOURCE_DIR in their environment. (The property list takes one
# variable: a second one would be read as a property of its own.)
function(kv7_test_program name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KV7_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KV7_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
