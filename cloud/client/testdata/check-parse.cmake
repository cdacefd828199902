cmake_minimum_required(VERSION 3.25)
# cmake -DCLOUDTOOL=bin/cloudtool -DFIXTURE=dir/NAME.xml -DCONTENT_TYPE=type
#       -DOUTPUT=file -P check-parse.cmake
# Parses NAME.xml with cloudtool into OUTPUT and fails unless the output is
# exactly NAME.json.
string(REGEX REPLACE "\\.xml$" ".json" expected "${FIXTURE}")
execute_process(COMMAND ${CLOUDTOOL} parse --content-type "${CONTENT_TYPE}" ${FIXTURE}
    OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc MATCHES "^[01]$")
    message(FATAL_ERROR "cloudtool parse ${FIXTURE}: exit ${rc}\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${expected} RESULT_VARIABLE differs)
if(differs)
    file(READ ${OUTPUT} printed)
    file(READ ${expected} wanted)
    message(FATAL_ERROR "cloudtool parse ${FIXTURE} printed\n${printed}expected\n${wanted}")
endif()
