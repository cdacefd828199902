cmake_minimum_required(VERSION 3.25)
# cmake -DPROGRAM=p [-DARGS="a|b"] [-DENVIRONMENT="K=V|..."] [-DINPUT=file]
#       [-DEXPECTED=text | -DEXPECTED_FILE=file | -DNO_OUTPUT=1] [-DEXIT=n]
#       [-DERROR_REGEX=re] -P CheckOutput.cmake
# Runs PROGRAM and fails unless it exits with EXIT (default 0) and, when an
# expectation is given, prints exactly that on stdout (and on stderr a text
# that matches ERROR_REGEX). Arguments and
# environment settings are separated by "|".
if(NOT DEFINED EXIT)
    set(EXIT 0)
endif()
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
if(NO_OUTPUT)
    set(EXPECTED "")
endif()
set(input_args)
if(INPUT)
    set(input_args INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${PROGRAM} ${ARGS}
    ${input_args}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc STREQUAL "${EXIT}")
    message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit ${rc}, expected ${EXIT}\n${errors}")
endif()
if(EXPECTED_FILE)
    file(READ ${EXPECTED_FILE} EXPECTED)
endif()
if(DEFINED EXPECTED AND NOT output STREQUAL "${EXPECTED}")
    message(FATAL_ERROR "${PROGRAM} ${ARGS}: printed\n${output}expected\n${EXPECTED}")
endif()
if(DEFINED ERROR_REGEX AND NOT errors MATCHES "${ERROR_REGEX}")
    message(FATAL_ERROR "${PROGRAM} ${ARGS}: stderr\n${errors}does not match ${ERROR_REGEX}")
endif()
