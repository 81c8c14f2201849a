option(KESTRAVA_UNITY "Compile the files of a UNITY folder (library or tests) as one unit" ON)
set(KESTRAVA_UNITY_BATCH 0 CACHE STRING "Files per unit of a UNITY folder (0: the whole folder)")

# kestrava_library(<name> [HOT] [UNITY] [DEPS <targets>...])
# One library per source folder: every .cpp of the folder (not of its sub-folders) goes in.
# A folder without sources yet gives an interface library, so dependents link it all the same.
# HOT: the per-sample code of the signal chain, built with -O3 in the optimised builds (the
# numeric flags stay: no contraction, no fast-math, no host-specific code).
# UNITY: the folder's files compile as one translation unit (each of the four CI builds compiles
# the library sources again, and most of a file's time goes into the headers it shares with its
# neighbours). Their file-local names (anonymous namespace, static) must then differ across the
# folder. The x86/*_avx2.cpp kernels stay alone with their own flags. -DKESTRAVA_UNITY=OFF
# compiles file by file, for quick rebuilds while editing.
function(kestrava_library name)
  cmake_parse_arguments(ARG "HOT;UNITY" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/x86/*.cpp)
  # Only the x86/*_avx2.cpp kernels get the instruction set; never FMA (it changes the rounding).
  file(GLOB avx2_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/x86/*_avx2.cpp)
  set_source_files_properties(${avx2_sources} PROPERTIES COMPILE_OPTIONS -mavx2)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_UNITY AND KESTRAVA_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRAVA_UNITY_BATCH})
      set_source_files_properties(${avx2_sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      # A type of a file's anonymous namespace in a class of the same file is right; GCC warns about
      # it only because the unit includes the file.
      target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    if(ARG_HOT AND NOT KESTRAVA_SANITIZE AND NOT KESTRAVA_FUZZ)  # the checking builds stay at -O1
      target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O3>)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every test has a time-out, so that a hang fails fast with its name instead of eating CI's budget.
# The longest case takes a few seconds in the plain build and several times that under the
# sanitizers on two loaded cores.
if(KESTRAVA_SANITIZE)
  set(KESTRAVA_TEST_TIMEOUT 300 CACHE STRING "Time-out of each test (seconds)")
else()
  set(KESTRAVA_TEST_TIMEOUT 120 CACHE STRING "Time-out of each test (seconds)")
endif()
# The sanitizer builds run a test program once per suite, not once per case: starting a process
# under a sanitizer (shadow memory, the leak check at exit) costs more than most cases take. A case
# that hangs still fails with its name (tests/support/CaseTimeout.cpp); a suite's CTest time-out is
# only the backstop.
if(KESTRAVA_SANITIZE)
  set(per_suite ON)
else()
  set(per_suite OFF)
endif()
option(KESTRAVA_TESTS_PER_SUITE "Register one CTest test per GoogleTest suite instead of per case" ${per_suite})
set(KESTRAVA_SUITE_TIMEOUT 1800 CACHE STRING "Largest time-out of a suite run as one test (seconds)")
# Under ThreadSanitizer only the test programs with thread cases are built: this target is what
# the "tsan" build preset builds.
if(KESTRAVA_SANITIZE STREQUAL "thread")
  add_custom_target(kestrava_thread_tests)
endif()

# kestrava_test(<name> LIBS <targets>... [SOURCES <files>...] [BOTH_CPUS] [UNITY] [THREADS <suite>...])
# One test program per test folder from its *_test.cpp files, registered with CTest.
# UNITY compiles the folder's test files as one translation unit: most of a test file's compile
# time goes into parsing the same GoogleTest and standard headers and instantiating the same
# templates, which one unit does once (a folder of 14 files: 15 s instead of some 90). The files
# of such a folder share one scope, so file-local helpers (anonymous namespace) need names no
# other file of the folder uses, and no file opens a namespace before its includes.
# -DKESTRAVA_UNITY=OFF compiles every file alone (quicker rebuilds while editing one file);
# KESTRAVA_UNITY_BATCH > 0 splits a folder into batches of that many files.
# BOTH_CPUS registers every case twice: once as chosen by the processor, once with
# KESTRAVA_CPU=generic, so that both builds of the hot routines are checked (not under
# ThreadSanitizer, which looks for races, not arithmetic).
# THREADS names the suites (GoogleTest filter patterns, * for all) whose cases start threads:
# they get the CTest label "threads", and only they are built and run under ThreadSanitizer.
# The plain build fails any other case that starts a thread (tests/support/ThreadWatch.cpp).
function(kestrava_test name)
  cmake_parse_arguments(ARG "BOTH_CPUS;UNITY" "" "LIBS;SOURCES;THREADS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  get_property(deferred DIRECTORY PROPERTY KESTRAVA_TEST_DEFAULTS)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY KESTRAVA_TEST_DEFAULTS ON)
    cmake_language(DEFER CALL kestrava_test_defaults)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrava_testsupport kestrava_case_timeout GTest::gtest
                                        GTest::gtest_main)
  if(TARGET kestrava_thread_watch)
    target_link_libraries(${name} PRIVATE kestrava_thread_watch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The test code itself at -O1 with line tables: it compiles in 40 % less time than at -O2 with
  # full debug information, and the code under test keeps the flags of the build it belongs to.
  target_compile_options(${name} PRIVATE -O1 -g1)
  if(ARG_UNITY AND KESTRAVA_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRAVA_UNITY_BATCH})
    # Only the test files: helper sources (allocation counters, scripted back ends) stay alone.
    set_source_files_properties(${ARG_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    # A fixture in a file's anonymous namespace is right for that file; GCC warns about it only
    # because the batch file includes the file.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()

  string(JOIN ":" threads ${ARG_THREADS})
  if(KESTRAVA_SANITIZE STREQUAL "thread")
    # Only the programs with thread cases are built (the build preset's target) and registered.
    if(threads)
      add_dependencies(kestrava_thread_tests ${name})
      if(KESTRAVA_TESTS_PER_SUITE)
        kestrava_register_suites(${name} "" "${threads}" ON "")
      else()
        kestrava_register_tests(${name} "" "${threads}" threads "")
      endif()
    endif()
    return()
  endif()
  set(prefixes "")
  if(ARG_BOTH_CPUS)
    list(APPEND prefixes "generic.")
  endif()
  foreach(prefix "" ${prefixes})
    set(env "")
    if(prefix)
      set(env "KESTRAVA_CPU=generic")
    endif()
    if(KESTRAVA_TESTS_PER_SUITE)
      kestrava_register_suites(${name} "${prefix}" "${threads}" OFF "${env}")
      continue()
    endif()
    if(threads)
      kestrava_register_tests(${name} "${prefix}" "${threads}" threads "${env}")
    endif()
    if(NOT threads STREQUAL "*")
      kestrava_register_tests(${name} "${prefix}" "-${threads}" "" "${env}")
    endif()
  endforeach()
endfunction()

# The cases of <target> that match <filter>, each a CTest test of its own, with the time-out of
# the configuration. KESTRAVA_TEST_THREADS tells the thread watch whether the case may start threads.
function(kestrava_register_tests target prefix filter label env)
  set(properties TIMEOUT ${KESTRAVA_TEST_TIMEOUT})
  if(env)
    list(APPEND properties ENVIRONMENT ${env})
  endif()
  # A second variable would not survive the test discovery as part of ENVIRONMENT.
  if(label STREQUAL "threads")
    list(APPEND properties ENVIRONMENT_MODIFICATION KESTRAVA_TEST_THREADS=set:1 LABELS threads)
  else()
    list(APPEND properties ENVIRONMENT_MODIFICATION KESTRAVA_TEST_THREADS=set:0)
  endif()
  if(filter STREQUAL "-")
    set(filter "*")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}" TEST_FILTER "${filter}"
    PROPERTIES ${properties})
endfunction()

# Every suite of <target> as one CTest test (cmake/KestravaTestSuites.cmake, run after each build of
# the program), the cases matching the GoogleTest filter <threads> with the label "threads";
# <only_threads> ON registers only those.
function(kestrava_register_suites target prefix threads only_threads env)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_${prefix}suites")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND ${CMAKE_COMMAND} "-DEXECUTABLE=$<TARGET_FILE:${target}>"
            "-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}" "-DTESTS_FILE=${base}_tests.cmake"
            "-DPREFIX=${prefix}" "-DENVIRONMENT=${env}" "-DTHREADS=${threads}" "-DONLY_THREADS=${only_threads}"
            "-DCASE_TIMEOUT=${KESTRAVA_TEST_TIMEOUT}" "-DTIMEOUT=${KESTRAVA_SUITE_TIMEOUT}"
            -P ${PROJECT_SOURCE_DIR}/cmake/KestravaTestSuites.cmake
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# The tests a test folder adds itself (add_test) get the time-out of the configuration too, and
# under ThreadSanitizer, which runs only the "threads" label, they are switched off: they run
# programs the build there leaves out. kestrava_test() has this run at the end of its folder.
function(kestrava_test_defaults)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${KESTRAVA_TEST_TIMEOUT})
    endif()
    get_test_property(${test} LABELS labels)
    if(KESTRAVA_SANITIZE STREQUAL "thread" AND NOT "threads" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()
