# The help archive: the writer library shared by kv7helpgen and the tests,
# the build date the readers measure the archive against, and (help/gen/)
# the generator that writes help.kv7 and the PDF manuals into
# <build>/system/pdf/ from system/help/.
add_library(kv7_helpwriter STATIC ${CMAKE_SOURCE_DIR}/help/gen/help_writer.cpp)
target_include_directories(kv7_helpwriter PUBLIC ${CMAKE_SOURCE_DIR})

# The source date and repository address (cmake/source_info.cmake), and the
# program's version record, whose build year and month the readers measure
# the archive's date against.
include(${CMAKE_SOURCE_DIR}/cmake/version_record.cmake)
# Where the outdated text and manual links send the user: by default the
# record's repository address.
set(help_address "${KV7_REPO_URL}")
if(help_address STREQUAL "")
  set(help_address "https://kv7.example.org/help/")
endif()
set(KV7_HELP_ADDRESS "${help_address}" CACHE STRING "Download address of the manuals (default: the repository)")
target_compile_definitions(kv7_help PRIVATE KV7_HELP_ADDRESS="${KV7_HELP_ADDRESS}")

# The generator and the archive it writes from system/help/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo-pdf)
add_executable(kv7helpgen ${CMAKE_SOURCE_DIR}/help/gen/kv7helpgen.cpp ${CMAKE_SOURCE_DIR}/help/help_text.cpp)
target_include_directories(kv7helpgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kv7helpgen PRIVATE kv7_helpwriter PkgConfig::CAIRO)
file(GLOB KV7_HELP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/system/help/*.kvh
     ${CMAKE_SOURCE_DIR}/system/help/*.kvm)
set(KV7_HELP_DIR ${CMAKE_BINARY_DIR}/system/pdf)
set(KV7_HELP_ARCHIVE ${KV7_HELP_DIR}/help.kv7)
# The font library keeps its caches until the process ends; the leak check
# of sanitizer builds would count them.
set(KV7_HELPGEN_ENV ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
add_custom_command(
  OUTPUT ${KV7_HELP_ARCHIVE}
  COMMAND ${KV7_HELPGEN_ENV} $<TARGET_FILE:kv7helpgen> ${KV7_HELP_DIR} ${KV7_SOURCE_EPOCH} ${KV7_HELP_SOURCES}
  DEPENDS kv7helpgen ${KV7_HELP_SOURCES}
  COMMENT "Writing the help archive and manuals"
  VERBATIM)
add_custom_target(kv7_help_archive ALL DEPENDS ${KV7_HELP_ARCHIVE})
