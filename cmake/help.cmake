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
# Where the outdated text and manual links send the user.
set(KV7_HELP_ADDRESS "https://kv7.example.org/help/" CACHE STRING "Download address of the manuals")
target_compile_definitions(kv7_help PRIVATE KV7_BUILD_YEAR=${KV7_BUILD_YEAR} KV7_BUILD_MONTH=${KV7_BUILD_MONTH}
                           KV7_HELP_ADDRESS="${KV7_HELP_ADDRESS}")
