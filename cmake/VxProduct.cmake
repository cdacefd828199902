# vx_add_product(<target> PROGRAM|SHARED SOURCES ... [LIBS ...] [THREADED]
#                [EXPORTS ...] [EXPORTS_FILE f] [OUTPUT_NAME n])
#
# Programs land in bin/ and export the names of utils/program-exports.txt plus
# their own; shared libraries land in lib64/ or lib32/ and export exactly their
# list. Nothing else is visible outside the binary.

set(VX_PROGRAM_EXPORTS_FILE ${CMAKE_SOURCE_DIR}/utils/program-exports.txt)

# Reads a file of exported names (one per line, # comments) into <out>.
function(vx_read_export_list file out)
    file(STRINGS ${file} lines)
    set(names)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        list(APPEND names ${line})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Makes <target> keep and export <names> although the rest is hidden.
function(vx_export_from_executable target)
    set(flags)
    foreach(name IN LISTS ARGN)
        list(APPEND flags "-Wl,--undefined=${name}" "-Wl,--export-dynamic-symbol=${name}")
    endforeach()
    target_link_options(${target} PRIVATE ${flags})
endfunction()

# Links the exports of every program into <target> (programs and unit tests).
function(vx_export_program_names target)
    vx_read_export_list(${VX_PROGRAM_EXPORTS_FILE} names)
    vx_export_from_executable(${target} ${names} ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VX_PROGRAM_EXPORTS_FILE})
endfunction()

function(vx_export_from_shared target)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
    list(JOIN ARGN "; " joined)
    if(joined STREQUAL "")
        file(WRITE ${script} "{ local: *; };\n")
    else()
        file(WRITE ${script} "{ global: ${joined}; local: *; };\n")
    endif()
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

function(vx_add_product target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM;SHARED;THREADED" "EXPORTS_FILE;OUTPUT_NAME" "SOURCES;LIBS;EXPORTS")
    set(exports ${arg_EXPORTS})
    if(arg_EXPORTS_FILE)
        vx_read_export_list(${arg_EXPORTS_FILE} from_file)
        list(APPEND exports ${from_file})
    endif()
    if(arg_THREADED)
        set(base utils_r)
    else()
        set(base utils)
    endif()

    if(arg_PROGRAM)
        add_executable(${target} ${arg_SOURCES})
        vx_export_program_names(${target} ${exports})
    elseif(arg_SHARED)
        add_library(${target} SHARED ${arg_SOURCES})
        vx_export_from_shared(${target} ${exports})
        target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    else()
        message(FATAL_ERROR "vx_add_product(${target}): PROGRAM or SHARED is required")
    endif()
    target_link_libraries(${target} PRIVATE ${arg_LIBS} ${base})
    if(arg_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
    endif()
endfunction()
