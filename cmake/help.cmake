# The help archive: the writer library shared by kv7helpgen and the tests,
# the build date the readers measure the archive against, and (help/gen/)
# the generator that writes help.kv7 and the PDF manuals into
# <build>/system/pdf/ from system/help/.
add_library(kv7_helpwriter STATIC ${CMAKE_SOURCE_DIR}/help/gen/help_writer.cpp)
target_include_directories(kv7_helpwriter PUBLIC ${CMAKE_SOURCE_DIR})

# Builds of one commit are identical: the date is SOURCE_DATE_EPOCH, else
# the time of the last commit, else a fixed date.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KV7_SOURCE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE KV7_SOURCE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR KV7_SOURCE_EPOCH STREQUAL "")
    set(KV7_SOURCE_EPOCH 1767225600)
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${KV7_SOURCE_EPOCH})
string(TIMESTAMP KV7_BUILD_YEAR "%Y" UTC)
string(TIMESTAMP KV7_BUILD_MONTH "%m" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
math(EXPR KV7_BUILD_MONTH "${KV7_BUILD_MONTH} + 0")
# Where the outdated text and manual links send the user: by default the
# repository's address, without user name or password.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} config --get remote.origin.url
                OUTPUT_VARIABLE repo_url OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX REPLACE "://[^/@]*@" "://" repo_url "${repo_url}")
if(repo_url STREQUAL "" OR repo_url MATCHES "[\"\\]")
  set(repo_url "https://kv7.example.org/help/")
endif()
set(KV7_HELP_ADDRESS "${repo_url}" CACHE STRING "Download address of the manuals (default: the repository)")
target_compile_definitions(kv7_help PRIVATE KV7_BUILD_YEAR=${KV7_BUILD_YEAR} KV7_BUILD_MONTH=${KV7_BUILD_MONTH}
                           KV7_HELP_ADDRESS="${KV7_HELP_ADDRESS}")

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
