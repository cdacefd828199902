cmake_minimum_required(VERSION 3.25)
# cmake -DBINARY=f -DNM=nm [options] -P CheckExports.cmake
# Checks the defined dynamic symbols of BINARY and fails at the first fault.
# Names are compared without their version.
#   REQUIRED="a;b"            each name is exported
#   FORBIDDEN_REGEX=re        no exported name matches re
#   EXACTLY="a;b"             the exported names are exactly these
#   EXACTLY_FILE=list         ... exactly the names in list (one a line, # comments)
#   LEAVE_OUT=name            ... but for this one
#   FUNCTIONS_ONLY=ON         every exported symbol is a function
#   COUNT_ONLY_FUNCTIONS=ON   exported symbols other than functions are passed over
#   SYMBOL_VERSION=v          every function is exported under version v (the
#                             version node itself is passed over)
#   FORBIDDEN_CODE_REGEX=re   no symbol of the whole file (nm -C) matches re
# With -DREADELF=readelf:
#   SONAME=s                  the soname is s
#   NEEDED="a;b"              each library is in the NEEDED list
#   NEEDED_ONLY_REGEX=re      every NEEDED library matches re

function(run out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}")
    endif()
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(fail text)
    message(FATAL_ERROR "${BINARY}: ${text}")
endfunction()

# Fails with "<text> <item>" at the first item of the list named items that is
# not in the list named within.
function(check_listed items within text)
    foreach(item IN LISTS ${items})
        if(NOT item IN_LIST ${within})
            fail("${text} ${item}")
        endif()
    endforeach()
endfunction()

# Fails with "<text> <item>" at the first item of the list named items that
# matches regex (mode FORBID) or does not (mode ONLY); an empty regex passes.
function(check_matching items mode regex text)
    if(regex STREQUAL "")
        return()
    endif()
    foreach(item IN LISTS ${items})
        set(matches NO)
        if(item MATCHES "${regex}")
            set(matches YES)
        endif()
        if((mode STREQUAL "FORBID" AND matches) OR (mode STREQUAL "ONLY" AND NOT matches))
            fail("${text} ${item}")
        endif()
    endforeach()
endfunction()

# The names a list file gives, without LEAVE_OUT.
function(read_list_file out file)
    file(STRINGS ${file} lines)
    set(names)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#" OR line STREQUAL "${LEAVE_OUT}")
            continue()
        endif()
        list(APPEND names ${line})
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

run(dynamic ${NM} -D --defined-only ${BINARY})
set(names)
foreach(line IN LISTS dynamic)
    if(line STREQUAL "")
        continue()
    endif()
    if(SYMBOL_VERSION AND line MATCHES "^[0-9a-f]+ A ${SYMBOL_VERSION}$")
        continue()
    endif()
    if(NOT line MATCHES "^[0-9a-f]* *([A-Za-z]) ([^ \t@]+)(@@?(.*))?$")
        fail("unexpected dynamic symbol: ${line}")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(version "${CMAKE_MATCH_4}")
    if(NOT type STREQUAL "T")
        if(FUNCTIONS_ONLY)
            fail("unexpected dynamic symbol: ${line}")
        elseif(COUNT_ONLY_FUNCTIONS)
            continue()
        endif()
    endif()
    if(SYMBOL_VERSION AND NOT version STREQUAL SYMBOL_VERSION)
        fail("${name} has version '${version}', not ${SYMBOL_VERSION}")
    endif()
    list(APPEND names ${name})
endforeach()

check_listed(REQUIRED names "does not export")
check_matching(names FORBID "${FORBIDDEN_REGEX}" "exports")

if(DEFINED EXACTLY OR DEFINED EXACTLY_FILE)
    set(expected ${EXACTLY})
    if(EXACTLY_FILE)
        read_list_file(expected ${EXACTLY_FILE})
    endif()
    list(SORT expected)
    set(found ${names})
    list(SORT found)
    if(NOT found STREQUAL expected)
        fail("exports differ\n  found: ${found}\n  expected: ${expected}")
    endif()
endif()

if(DEFINED SONAME OR DEFINED NEEDED OR DEFINED NEEDED_ONLY_REGEX)
    run(dynamic_section ${READELF} -d ${BINARY})
    set(soname)
    set(needed)
    foreach(line IN LISTS dynamic_section)
        if(line MATCHES "\\(SONAME\\).*\\[(.*)\\]")
            set(soname ${CMAKE_MATCH_1})
        elseif(line MATCHES "\\(NEEDED\\).*\\[(.*)\\]")
            list(APPEND needed ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(DEFINED SONAME AND NOT soname STREQUAL SONAME)
        fail("soname is '${soname}', not ${SONAME}")
    endif()
    check_listed(NEEDED needed "does not need")
    check_matching(needed ONLY "${NEEDED_ONLY_REGEX}" "needs")
endif()

if(FORBIDDEN_CODE_REGEX)
    run(all_symbols ${NM} -C ${BINARY})
    check_matching(all_symbols FORBID "${FORBIDDEN_CODE_REGEX}" "carries")
endif()

list(LENGTH names count)
message(STATUS "${BINARY}: ${count} exports checked")
