# What the build knows about its sources, shared by the help archive and the
# program's version record: the source date and the repository address.
#
#   KV7_SOURCE_EPOCH  SOURCE_DATE_EPOCH, else the time of the last commit,
#                     else a fixed date, so that builds of one commit are
#                     identical
#   KV7_REPO_URL      the git remote's address without user name or password
#                     ("" without a remote, or when it holds a quote or a
#                     backslash, which no C text of ours should carry)
#
# Works at configure time and in script mode (cmake -P), where
# KV7_SOURCE_DIR names the sources.
if(NOT DEFINED KV7_SOURCE_DIR)
  set(KV7_SOURCE_DIR ${CMAKE_SOURCE_DIR})
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(KV7_SOURCE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${KV7_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE KV7_SOURCE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR NOT KV7_SOURCE_EPOCH MATCHES "^[0-9]+$")
    set(KV7_SOURCE_EPOCH 1767225600)
  endif()
endif()

execute_process(COMMAND git -C ${KV7_SOURCE_DIR} config --get remote.origin.url
                OUTPUT_VARIABLE KV7_REPO_URL OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
# "scheme://user:password@host/..." and "user@host:path" lose what is before '@'.
string(REGEX REPLACE "://[^/@]*@" "://" KV7_REPO_URL "${KV7_REPO_URL}")
string(REGEX REPLACE "^[^:/@]*@" "" KV7_REPO_URL "${KV7_REPO_URL}")
if(KV7_REPO_URL MATCHES "[\"\\]" OR NOT KV7_REPO_URL MATCHES "^[ -~]*$")
  set(KV7_REPO_URL "")
endif()

# KV7_SOURCE_<YEAR|MONTH|DAY|SECONDS>: the source date in UTC, the month and
# day without leading zeros, the seconds after midnight.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${KV7_SOURCE_EPOCH})
string(TIMESTAMP KV7_SOURCE_YEAR "%Y" UTC)
string(TIMESTAMP KV7_SOURCE_MONTH "%m" UTC)
string(TIMESTAMP KV7_SOURCE_DAY "%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
math(EXPR KV7_SOURCE_MONTH "${KV7_SOURCE_MONTH} + 0")
math(EXPR KV7_SOURCE_DAY "${KV7_SOURCE_DAY} + 0")
math(EXPR KV7_SOURCE_SECONDS "${KV7_SOURCE_EPOCH} % 86400")
