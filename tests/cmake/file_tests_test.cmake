# The per-file registration of test cases (cmake/FileTests.cmake): the cases read
# from planted test files, and the check that a program's listed cases and the
# files' filters agree, run against stand-in programs that print a listing.
#   cmake -DSOURCE_DIR=<clone> -DWORK_DIR=<scratch folder> -P file_tests_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/cmake/FileTests.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures 0)

macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n  got      ${actual}\n  expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# Reading a file: every kind of case, an argument list over two lines, a case
# inside a namespace; the commented-out and mid-line ones are not cases.
file(WRITE ${WORK_DIR}/planted_test.cpp [=[
#include <gtest/gtest.h>
TEST(Plain, one) { }
TEST_F(Fixture,
       split_arguments) { }
TEST_P(Values, each) { }
TYPED_TEST(Typed, each) { }
TYPED_TEST_P(TypedLater, each) { }
namespace {
    TEST(Indented, two) { }
}
// TEST(Gone, commented_out)
static int x = 0; TEST(Gone, not_at_line_start)
]=])
ky_test_cases_of_file(${WORK_DIR}/planted_test.cpp cases)
expect_equal("cases of planted_test.cpp" "${cases}"
  "Plain.one;Fixture.split_arguments;*/Values.each/*;Typed/*.each;*/TypedLater/*.each;Indented.two")

file(WRITE ${WORK_DIR}/empty_test.cpp "// only a helper\n")
ky_test_cases_of_file(${WORK_DIR}/empty_test.cpp cases)
expect_equal("cases of a file without any" "${cases}" "")

# Test names: a file's place under tests/, where a folder the area groups its files
# by is left out. Each row: the place, the groups, the name.
set(name_rows
  "combat/store/hp_test.cpp||combat.store.hp_test"
  "integration/live/meter_live_test.cpp|engine,live|integration.meter_live_test"
  "integration/engine/history_page_test.cpp|engine,live|integration.history_page_test"
  "integration/shell_window_test.cpp|engine,live|integration.shell_window_test"
  "integration/other/live/a_test.cpp|engine,live|integration.other.live.a_test"
  "integration/live/a_test.cpp||integration.live.a_test")
foreach(row IN LISTS name_rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 place)
  list(GET row 1 groups)
  list(GET row 2 expected)
  string(REPLACE "," ";" groups "${groups}")
  string(REGEX MATCH "^[^/]+" area "${place}")
  ky_file_test_name(${place} ${area} "${groups}" name)
  expect_equal("test name of ${place}" "${name}" "${expected}")
endforeach()

# The check, against listings in GoogleTest's form. Each row: a name, the listing,
# the patterns, and the text the check must print (its verdict).
set(listing_all [=[
Plain.
  one
Rows/Values.
  each/0  # GetParam() = 1
  each/1  # GetParam() = 2
Typed/0.  # TypeParam = int
  each
]=])
set(rows
  "agree|all|Plain.one,*/Values.each/*,Typed/*.each|4 cases, each run by one test file"
  "a listed case no filter runs|all|Plain.one,Typed/*.each|Rows/Values.each/0: no test file's filter runs it"
  "a filter naming no listed case|all|Plain.one,*/Values.each/*,Typed/*.each,Plain.gone|Plain.gone: found in a test file but not in the program"
  "a case two filters run|all|Plain.one,Plain.*,*/Values.each/*,Typed/*.each|Plain.one: run by 2 filters")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 listing)
  list(GET row 2 patterns)
  list(GET row 3 verdict)
  file(WRITE ${WORK_DIR}/listing.txt "${listing_${listing}}")
  file(WRITE ${WORK_DIR}/program "#!/bin/sh\ncat '${WORK_DIR}/listing.txt'\n")
  file(CHMOD ${WORK_DIR}/program PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  string(REPLACE "," "\n" patterns "${patterns}")
  file(WRITE ${WORK_DIR}/cases.txt "${patterns}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${WORK_DIR}/program -DCASES=${WORK_DIR}/cases.txt
                          -P ${KY_FILE_TESTS_CHECK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  string(FIND "${out}" "${verdict}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: the check did not say \"${verdict}\":\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  if(name STREQUAL "agree")
    expect_equal("${name}: exit status" "${status}" "0")
  elseif(status EQUAL 0)
    message(SEND_ERROR "${name}: the check passed")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
