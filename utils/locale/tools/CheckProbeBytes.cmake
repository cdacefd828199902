cmake_minimum_required(VERSION 3.25)
# cmake -DCOMMAND="prog|arg|..." [-DWORKING_DIRECTORY=d] [-DINPUT=file]
#       [-DEXPECT_HEX=hex | -DEXPECT_REGEX=re] [-DEXPECT_STDERR=text] [-DEXIT=n]
#       -DSCRATCH=file -P CheckProbeBytes.cmake
# Runs COMMAND and checks its exit code, its stdout (as hex bytes or against
# a regular expression) and its stderr.
if(NOT DEFINED EXIT)
    set(EXIT 0)
endif()
if(NOT WORKING_DIRECTORY)
    set(WORKING_DIRECTORY /)
endif()
string(REPLACE "|" ";" COMMAND "${COMMAND}")
set(input_args)
if(INPUT)
    set(input_args INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${COMMAND} ${input_args} WORKING_DIRECTORY ${WORKING_DIRECTORY}
    OUTPUT_FILE ${SCRATCH} ERROR_VARIABLE errors RESULT_VARIABLE rc)
file(READ ${SCRATCH} output)
file(READ ${SCRATCH} output_hex HEX)
file(REMOVE ${SCRATCH})
if(NOT rc STREQUAL "${EXIT}")
    message(FATAL_ERROR "${COMMAND}: exit ${rc}, expected ${EXIT}\n${errors}")
endif()
if(DEFINED EXPECT_HEX AND NOT output_hex STREQUAL "${EXPECT_HEX}")
    message(FATAL_ERROR "${COMMAND}: printed ${output_hex}, expected ${EXPECT_HEX}")
endif()
if(DEFINED EXPECT_REGEX AND NOT output MATCHES "${EXPECT_REGEX}")
    message(FATAL_ERROR "${COMMAND}: printed\n${output}expected a match of ${EXPECT_REGEX}")
endif()
if(DEFINED EXPECT_STDERR AND NOT errors STREQUAL "${EXPECT_STDERR}")
    message(FATAL_ERROR "${COMMAND}: wrote to stderr\n${errors}expected\n${EXPECT_STDERR}")
endif()
