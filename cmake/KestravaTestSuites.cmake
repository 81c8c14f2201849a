# Run after a test program is built (cmake -P): one CTest test per GoogleTest suite of the program,
# written to TESTS_FILE. Used by the sanitizer builds, where starting a process costs a large share
# of a short case's time; the plain build registers every case on its own.
#
# Input (-D): EXECUTABLE, WORKING_DIRECTORY, TESTS_FILE, PREFIX (name prefix, e.g. "generic."),
# ENVIRONMENT (extra NAME=value, may be empty), THREADS (GoogleTest filter of the cases that start
# threads, empty for none), ONLY_THREADS (ON: register only those), CASE_TIMEOUT (seconds one case
# may take before the program stops and names it), TIMEOUT (largest CTest time-out of a suite: its
# cases' time-outs together, as a backstop).
#
# A suite whose cases are partly declared as starting threads gives two tests: the thread cases get
# the label "threads" and the name suffix " (threads)".

cmake_minimum_required(VERSION 3.25)

function(list_cases filter out)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${filter}"
                  WORKING_DIRECTORY "${WORKING_DIRECTORY}" TIMEOUT 120
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the cases of ${EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()
  # List separators and brackets (in the comments that show parameter values) would break the
  # line split below; GoogleTest names never hold them.
  string(REGEX REPLACE "[][;]" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(cases "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ ]+)$")
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

list_cases("*" all)
set(threaded "")
if(THREADS)
  list_cases("${THREADS}" threaded)
endif()

# Suites in the order GoogleTest runs them, each with its cases split by label.
set(suites "")
foreach(case IN LISTS all)
  string(REGEX REPLACE "\\.[^.]*$" "" suite "${case}")
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(NOT suite IN_LIST suites)
    list(APPEND suites "${suite}")
    set(plain_${key} "")
    set(threads_${key} "")
  endif()
  if(case IN_LIST threaded)
    list(APPEND threads_${key} "${case}")
  else()
    list(APPEND plain_${key} "${case}")
  endif()
endforeach()

set(script "")
# <whole>: the cases are all of the suite's, so the filter need not list them.
function(add_suite name suite cases whole label)
  list(LENGTH cases count)
  if(count EQUAL 0)
    return()
  endif()
  if(whole)
    set(filter "${suite}.*")
  else()
    string(REPLACE ";" ":" filter "${cases}")
  endif()
  set(environment "KESTRAVA_TEST_CASE_TIMEOUT=${CASE_TIMEOUT}")
  # The suite's own time-out is only the backstop: a case that hangs stops the program earlier.
  math(EXPR timeout "${count} * ${CASE_TIMEOUT}")
  if(timeout GREATER TIMEOUT)
    set(timeout ${TIMEOUT})
  endif()
  if(label STREQUAL "threads")
    list(APPEND environment "KESTRAVA_TEST_THREADS=1")
  else()
    list(APPEND environment "KESTRAVA_TEST_THREADS=0")
  endif()
  if(ENVIRONMENT)
    list(APPEND environment "${ENVIRONMENT}")
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==]")
  if(label)
    string(APPEND script " LABELS ${label}")
  endif()
  string(APPEND script ")\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(suffix "")
  set(whole ON)
  if(plain_${key} AND threads_${key})
    set(whole OFF)
  endif()
  if(plain_${key} AND NOT ONLY_THREADS)
    add_suite("${PREFIX}${suite}" "${suite}" "${plain_${key}}" ${whole} "")
    set(suffix " (threads)")
  endif()
  add_suite("${PREFIX}${suite}${suffix}" "${suite}" "${threads_${key}}" ${whole} threads)
endforeach()
file(WRITE "${TESTS_FILE}" "${script}")
