# Registers a GoogleTest program's cases as one CTest test per test file.
#
# Under the sanitizers every start of a test program costs seconds, so a file's
# cases share one process: the test runs the program with a filter naming exactly
# the cases the file defines, found here by reading the file. GoogleTest prints
# the names of the cases that fail. The test is named after the file's place
# under tests/ (tests/combat/store/hp_test.cpp becomes combat.store.hp_test).
#
# A filter that matches nothing passes, so a file in which no case is found stops
# the configure step, and the test <area>.cases_registered checks that the
# program's own list of cases and the files' filters name the same cases: a case
# written in a way the reading below misses would otherwise never run.
#
#   ky_add_file_tests(TARGET <program> AREA <area> SOURCES <files...> [EACH_CASE <file names...>]
#                     [CASE_TIMEOUT <seconds>] [PROPERTIES <ctest properties...>]
#                     [LOCK <name> LOCK_WHEN <regex> [LOCK_UNLESS <regex>]]
#                     [ALONE <file names...>] [GROUPS <folder names...>])
#
# EACH_CASE gives every case of the files it names a process and a test of its own
# instead (<file test>.<Suite>.<case>), for cases that cannot share a process.
# CASE_TIMEOUT gives each case that many seconds; a file's test gets their sum.
# LOCK puts the tests of every file whose text matches LOCK_WHEN (and not
# LOCK_UNLESS) under one resource lock, so that no two of them run at once: for
# files that hold something only one process may hold at a time. The tests of
# the files named in ALONE run with nothing else beside them: for cases that
# time the program against the wall clock. GROUPS names folders right under the
# area that only sort its files: they are left out of the tests' names
# (tests/integration/live/meter_live_test.cpp stays integration.meter_live_test).

set(KY_FILE_TESTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_test_cases.cmake)

# The GoogleTest patterns for the cases defined in one source file, in <out_var>.
function(ky_test_cases_of_file file out_var)
  file(READ ${file} text)
  set(name "[A-Za-z_][A-Za-z0-9_]*")
  set(space "[ \t\r\n]*")
  # Only macros at the start of a line: a commented-out case is not registered.
  string(REGEX MATCHALL "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)${space}\\(${space}${name}${space},${space}${name}"
         found "${text}")
  set(cases "")
  foreach(match IN LISTS found)
    string(REGEX REPLACE "[ \t\r\n]" "" match "${match}")
    string(REGEX MATCH "^([A-Z_]+)\\((${name}),(${name})$" parsed "${match}")
    set(kind ${CMAKE_MATCH_1})
    set(suite ${CMAKE_MATCH_2})
    set(case ${CMAKE_MATCH_3})
    # The names GoogleTest gives: value-parameterised cases carry the prefix of
    # their instantiation and the index of the value, typed ones the type's index.
    if(kind STREQUAL "TEST" OR kind STREQUAL "TEST_F")
      list(APPEND cases "${suite}.${case}")
    elseif(kind STREQUAL "TEST_P")
      list(APPEND cases "*/${suite}.${case}/*")
    elseif(kind STREQUAL "TYPED_TEST")
      list(APPEND cases "${suite}/*.${case}")
    else()
      list(APPEND cases "*/${suite}/*.${case}")
    endif()
  endforeach()
  set(${out_var} ${cases} PARENT_SCOPE)
endfunction()

# The test name of a test file in <out_var>, from its place under tests/
# (`relative`): the folders with dots between them and the name without ".cpp",
# any folder of `groups` right under the area left out.
function(ky_file_test_name relative area groups out_var)
  foreach(group IN LISTS groups)
    string(REGEX REPLACE "^${area}/${group}/" "${area}/" relative "${relative}")
  endforeach()
  string(REGEX REPLACE "\\.cpp$" "" name "${relative}")
  string(REPLACE "/" "." name "${name}")
  set(${out_var} ${name} PARENT_SCOPE)
endfunction()

# One CTest test running the cases `filter` names (`count` of them) of arg_TARGET.
macro(ky_add_one_file_test test_name filter count)
  add_test(NAME ${test_name} COMMAND ${arg_TARGET} --gtest_filter=${filter})
  set_tests_properties(${test_name} PROPERTIES LABELS "${arg_AREA}" ${arg_PROPERTIES})
  if(locked)
    set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK ${arg_LOCK})
  endif()
  if(alone)
    set_tests_properties(${test_name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(arg_CASE_TIMEOUT)
    math(EXPR timeout "${arg_CASE_TIMEOUT} * ${count}")
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${timeout})
  endif()
endmacro()

function(ky_add_file_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;AREA;CASE_TIMEOUT;LOCK;LOCK_WHEN;LOCK_UNLESS" "SOURCES;PROPERTIES;ALONE;GROUPS;EACH_CASE")
  set(all_cases "")
  foreach(source IN LISTS arg_SOURCES)
    ky_test_cases_of_file(${source} cases)
    set(locked FALSE)
    get_filename_component(file_name ${source} NAME)
    set(alone FALSE)
    if(file_name IN_LIST arg_ALONE)
      set(alone TRUE)
    endif()
    if(arg_LOCK)
      file(READ ${source} text)
      if(text MATCHES "${arg_LOCK_WHEN}" AND NOT (arg_LOCK_UNLESS AND text MATCHES "${arg_LOCK_UNLESS}"))
        set(locked TRUE)
      endif()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/tests ${source})
    if(NOT cases)
      message(FATAL_ERROR "${relative}: no TEST, TEST_F, TEST_P, TYPED_TEST or TYPED_TEST_P case found at the start of a line")
    endif()
    ky_file_test_name(${relative} ${arg_AREA} "${arg_GROUPS}" file_test)
    if(file_name IN_LIST arg_EACH_CASE)
      foreach(case IN LISTS cases)
        # "*/Suite.case/*" names the test file_test.Suite.case.
        string(REGEX REPLACE "^\\*/|/\\*$" "" case_name "${case}")
        string(REPLACE "/*" "" case_name "${case_name}")
        ky_add_one_file_test(${file_test}.${case_name} "${case}" 1)
      endforeach()
    else()
      list(LENGTH cases count)
      list(JOIN cases ":" filter)
      ky_add_one_file_test(${file_test} "${filter}" ${count})
    endif()
    list(APPEND all_cases ${cases})
    # A new case in the file registers it again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endforeach()

  set(case_list ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_cases.txt)
  list(JOIN all_cases "\n" content)
  file(WRITE ${case_list} "${content}\n")
  add_test(NAME ${arg_AREA}.cases_registered
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${arg_TARGET}> -DCASES=${case_list} -P ${KY_FILE_TESTS_CHECK})
  set_tests_properties(${arg_AREA}.cases_registered PROPERTIES LABELS "${arg_AREA}")
endfunction()
