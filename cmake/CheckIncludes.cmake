cmake_minimum_required(VERSION 3.25)
# cmake -DTREE=dir -DFORBIDDEN=prefix -P CheckIncludes.cmake
# Fails when a C or C++ source or header under TREE includes a file whose
# quoted path starts with FORBIDDEN.
file(GLOB_RECURSE sources ${TREE}/*.c ${TREE}/*.cpp ${TREE}/*.h)
set(offenders)
foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${FORBIDDEN}")
    foreach(line ${lines})
        list(APPEND offenders "${source}: ${line}")
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "includes from ${FORBIDDEN}:\n${text}")
endif()
