# Run after a QtTest program is built (cmake -P): asks it for its test functions and writes
# OUTPUT, a file ctest includes, with one test per function, NAME.function.
#   -D PROGRAM=path -D NAME=name -D ENVIRONMENT=VAR=value,... -D OUTPUT=file
# QtTest counts initTestCase and cleanupTestCase as two passes, so a run of one function with
# no other pass, no failure and a skip skipped everything it had: ctest reports it as skipped
# (the program's SKIP line says why). A failure beside a skip still fails.
string(REPLACE "," ";" environment "${ENVIRONMENT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PROGRAM} -functions
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed (${status}): ${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT functions)
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function: ${listed}")
endif()
set(script "")
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    string(APPEND script
        "add_test([==[${NAME}.${function}]==] [==[${PROGRAM}]==] [==[${function}]==])\n"
        "set_tests_properties([==[${NAME}.${function}]==] PROPERTIES\n"
        "    ENVIRONMENT [==[${environment}]==]\n"
        "    SKIP_REGULAR_EXPRESSION [==[Totals: 2 passed, 0 failed, [1-9][0-9]* skipped]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
