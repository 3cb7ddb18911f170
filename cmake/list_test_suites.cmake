cmake_minimum_required(VERSION 3.25)
# Run after a test executable is linked: lists its test suites and writes a CTest file that runs
# each suite in a process of its own (the cases of one suite run together, as their fixture was
# written for; suites stay apart, so what one suite leaves behind never reaches another).
# The suites named in PER_CASE (a list) run a process per case instead: their cases leave state
# behind that the next case of the suite trips over, or fork death tests that hang once the
# process has started the file and timer threads of an earlier case.
#   cmake -DTEST_EXE=... -DWORK_DIR=... -DPREFIX=... -DPER_CASE=... -DOUT=... -P list_test_suites.cmake
string(REPLACE "," ";" PER_CASE "${PER_CASE}")
# The suites named in SLOW (a list) get a high cost, so that a parallel run starts them first.
string(REPLACE "," ";" SLOW "${SLOW}")
execute_process(COMMAND ${TEST_EXE} --gtest_list_tests
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
# Each test runs in an empty folder of its own, so that the files tests write in their working
# folder (statistics lines, markers of the automatic exit, copied data sets) never meet those of
# another test running at the same time.
macro(add_ctest name filter)
  string(REPLACE "/" "_" folder "${name}")
  file(MAKE_DIRECTORY "${WORK_DIR}/${folder}")
  set(cost "")
  if(suite IN_LIST SLOW)
    set(cost " COST 1000")
  endif()
  string(APPEND content
    "add_test([=[${PREFIX}${name}]=] [=[${TEST_EXE}]=] --gtest_brief=1 [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${PREFIX}${name}]=] PROPERTIES "
    "WORKING_DIRECTORY [=[${WORK_DIR}/${folder}]=] ENVIRONMENT PITCHSIDE_TEST=1${cost})\n")
endmacro()
foreach(line IN LISTS lines)
  # Suite lines end with a dot (typed and value-parameterised suites add a comment after it);
  # their cases follow, indented.
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST PER_CASE)
      add_ctest("${suite}" "${suite}.*")
    endif()
  elseif(suite IN_LIST PER_CASE AND line MATCHES "^  ([^ #]+)")
    add_ctest("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(content STREQUAL "")
  message(FATAL_ERROR "${TEST_EXE} lists no test suite")
endif()
file(WRITE ${OUT} "${content}")
