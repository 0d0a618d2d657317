# Checks that the cases a GoogleTest program lists and the patterns the per-file
# tests run (one a line in CASES) name the same cases: every listed case is run by
# exactly one pattern, and every pattern runs at least one case.
#   cmake -DPROGRAM=<test program> -DCASES=<pattern file> -P check_test_cases.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status})")
endif()

# The listing gives each suite on a line ending in ".", then its cases indented,
# each possibly followed by "  # GetParam() = ..." or "  # TypeParam = ...".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(listed "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND listed "${suite}${CMAKE_MATCH_1}")
  endif()
endforeach()

file(STRINGS ${CASES} patterns)
set(problems "")
set(used "")
foreach(case IN LISTS listed)
  set(matches 0)
  foreach(pattern IN LISTS patterns)
    # GoogleTest's "*" and "?" as a regular expression; names hold no other
    # special characters but "." and "/".
    string(REPLACE "." "\\." regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    if(case MATCHES "^${regex}$")
      math(EXPR matches "${matches} + 1")
      list(APPEND used "${pattern}")
    endif()
  endforeach()
  if(matches EQUAL 0)
    string(APPEND problems "  ${case}: no test file's filter runs it\n")
  elseif(matches GREATER 1)
    string(APPEND problems "  ${case}: run by ${matches} filters\n")
  endif()
endforeach()
foreach(pattern IN LISTS patterns)
  if(NOT pattern IN_LIST used)
    string(APPEND problems "  ${pattern}: found in a test file but not in the program\n")
  endif()
endforeach()

list(LENGTH listed count)
if(problems)
  message(FATAL_ERROR "${PROGRAM}: the per-file tests do not run its ${count} cases once each:\n${problems}")
endif()
message(STATUS "${count} cases, each run by one test file")
