# vx_add_product(<target> PROGRAM|SHARED SOURCES ... [LIBS ...] [THREADED]
#                [NO_UTILS] [EXPORTS ...] [EXPORTS_FILE f] [OUTPUT_NAME n]
#                [VERSION a.b.c] [SYMBOL_VERSION name])
#
# Programs land in bin/ and export the names of utils/program-exports.txt, the
# names their LIBS ask for (property VX_PROGRAM_EXPORTS of a library defined
# before the program) and their own; shared libraries land in lib64/ or lib32/
# and export exactly their list. Nothing else is visible outside the binary.
# NO_UTILS links neither utils nor utils_r (the target then brings the base
# code it needs itself); SYMBOL_VERSION puts every export of a shared library
# under that one version node.
#
# Every product carries a version block (VERSION defaults to 12.0.1) and the
# start-up hook that prints its UNAME entry when QORVA_VERSION_INFO is set;
# programs also export the block as __BuildprobeInfo_<name>.

set(VX_PROGRAM_EXPORTS_FILE ${CMAKE_SOURCE_DIR}/utils/program-exports.txt)

set(VX_VERSION_CLASS "xx" CACHE STRING "Release class written into every version block (two characters)")
set(VX_BUILD_NUMBER "4224" CACHE STRING "Build number written into every version block")
set(VX_COPYRIGHT "Copyright (c) Veltrix. All rights reserved." CACHE STRING "Copyright notice written into every version block")
string(LENGTH "${VX_VERSION_CLASS}" vx_class_length)
if(NOT vx_class_length EQUAL 2)
    message(FATAL_ERROR "VX_VERSION_CLASS must be exactly two characters, not \"${VX_VERSION_CLASS}\"")
endif()
if(NOT VX_BUILD_NUMBER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "VX_BUILD_NUMBER must be a decimal number, not \"${VX_BUILD_NUMBER}\"")
endif()

# Build facts shared by every block of this configuration.
execute_process(COMMAND uname -s -n -r -v -m OUTPUT_VARIABLE VX_BUILD_UNAME
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
cmake_host_system_information(RESULT VX_BUILD_HOST QUERY HOSTNAME)
string(TIMESTAMP VX_BUILD_DATE "%Y/%m/%d" UTC)
string(TIMESTAMP VX_BUILD_TIME "%H:%M:%S" UTC)
string(TIMESTAMP VX_BUILD_STAMP "%a %b %d %H:%M:%S UTC %Y" UTC)
math(EXPR VX_POINTER_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

# Appends KEY=VALUE as a C string piece to <out>; a value that cannot be
# stored in a block stops the configure.
function(vx_block_entry out key value)
    if(value MATCHES "[=\n\r]")
        message(FATAL_ERROR "version block entry ${key} holds '=' or a line break: \"${value}\"")
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "?" "\\?" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "${${out}}    \"${key}=${value}\" \"\\0\"\n" PARENT_SCOPE)
endfunction()

# Writes the version-block source of <target> into the build tree and sets
# <out> to its path. <module> is the output file name.
function(vx_version_block_source target module kind version threaded out)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "vx_add_product(${target}): VERSION must be major.minor.patch, not \"${version}\"")
    endif()
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    set(patch ${CMAKE_MATCH_3})
    if(threaded)
        set(threads posix)
    else()
        set(threads nothr)
    endif()
    set(ident "${module}/${version}/P/${CMAKE_SYSTEM_PROCESSOR}/${CMAKE_HOST_SYSTEM_NAME} ${CMAKE_HOST_SYSTEM_VERSION}/${VX_BUILD_NUMBER}/OPT/${VX_BUILD_STAMP}")

    set(entries "")
    vx_block_entry(entries MODULE "${module}")
    vx_block_entry(entries VERSION_CLASS "${VX_VERSION_CLASS}")
    vx_block_entry(entries VERSION_MAJOR "${major}")
    vx_block_entry(entries VERSION_MINOR "${minor}")
    vx_block_entry(entries VERSION_PATCH "${patch}")
    vx_block_entry(entries BUILD_NUMBER "${VX_BUILD_NUMBER}")
    vx_block_entry(entries POINTERSIZE "${VX_POINTER_BITS}")
    vx_block_entry(entries PLATFORM "linux")
    vx_block_entry(entries DATE "${VX_BUILD_DATE}")
    vx_block_entry(entries TIME "${VX_BUILD_TIME}")
    vx_block_entry(entries HOST "${VX_BUILD_HOST}")
    vx_block_entry(entries THREADS "${threads}")
    vx_block_entry(entries PRODUCTION "production")
    vx_block_entry(entries COMPILER "gnu")
    vx_block_entry(entries UNAME "${VX_BUILD_UNAME}")
    vx_block_entry(entries IDENT "${ident}")
    vx_block_entry(entries COPYRIGHT "${VX_COPYRIGHT}")
    vx_block_entry(entries EXTENSIONS "A8")

    if(kind STREQUAL "PROGRAM")
        string(REGEX REPLACE "^lib" "" symbol "${module}")
        string(REGEX REPLACE "\\..*$" "" symbol "${symbol}")
        string(MAKE_C_IDENTIFIER "${symbol}" symbol)
        set(symbol "__BuildprobeInfo_${symbol}")
        set(declaration "extern \"C\" {\nextern UT_EXPORT const char ${symbol}[];\n__attribute__((used)) const char ${symbol}[]")
        set(${out}_SYMBOL ${symbol} PARENT_SCOPE)
    else()
        set(symbol "vx_version_block")
        set(declaration "namespace {\n__attribute__((used)) const char ${symbol}[]")
    endif()
    set(text "// Generated for ${target}; do not edit.\n")
    string(APPEND text "#include \"utils/etc/ut_export.h\"\n#include \"utils/ut_version_block.h\"\n\n")
    string(APPEND text "${declaration} =\n    \"@@==Version==@1@\"\n${entries}")
    string(APPEND text "    \"\\0\"\n    \"\\0\\0\\0\\0\\0\\0\\0\\0\";\n")
    string(APPEND text "}\n")
    string(APPEND text "\nstatic buildprobe_info vx_buildprobe_hook(${symbol}, sizeof ${symbol});\n")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
    set(old "")
    if(EXISTS ${file})
        file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${file} "${text}")
    endif()
    set(${out} ${file} PARENT_SCOPE)
endfunction()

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

# vx_export_from_shared(<target> <version node or ""> <names>...)
function(vx_export_from_shared target node)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
    list(JOIN ARGN "; " joined)
    if(joined STREQUAL "")
        file(WRITE ${script} "${node} { local: *; };\n")
    else()
        file(WRITE ${script} "${node} { global: ${joined}; local: *; };\n")
    endif()
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# libworkcore is linked for its load-time behaviour alone: nothing imports
# from it, so it is kept in NEEDED even under --as-needed.
set(CMAKE_LINK_LIBRARY_USING_VX_NO_AS_NEEDED
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_VX_NO_AS_NEEDED_SUPPORTED TRUE)

# Maps link items to what is linked: workcore goes in wrapped.
function(vx_link_items out)
    set(items)
    foreach(item IN LISTS ARGN)
        if(item STREQUAL "workcore")
            list(APPEND items "$<LINK_LIBRARY:VX_NO_AS_NEEDED,workcore>")
        else()
            list(APPEND items ${item})
        endif()
    endforeach()
    set(${out} ${items} PARENT_SCOPE)
endfunction()

# Appends to <out> the names that static libraries among <libs> ask every
# program linking them to export (their property VX_PROGRAM_EXPORTS).
function(vx_library_program_exports out)
    set(names ${${out}})
    foreach(item IN LISTS ARGN)
        if(TARGET ${item})
            get_target_property(wanted ${item} VX_PROGRAM_EXPORTS)
            if(wanted)
                list(APPEND names ${wanted})
            endif()
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Executables in bin/ find the shared libraries of their own tree.
function(vx_set_program_runpath target)
    set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/../${VX_LIBDIR}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()

function(vx_add_product target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM;SHARED;THREADED;NO_UTILS"
        "EXPORTS_FILE;OUTPUT_NAME;VERSION;SYMBOL_VERSION" "SOURCES;LIBS;EXPORTS")
    set(exports ${arg_EXPORTS})
    if(arg_EXPORTS_FILE)
        vx_read_export_list(${arg_EXPORTS_FILE} from_file)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_EXPORTS_FILE})
        list(APPEND exports ${from_file})
    endif()
    if(arg_NO_UTILS)
        set(base)
    elseif(arg_THREADED)
        set(base utils_r)
    else()
        set(base utils)
    endif()

    if(NOT arg_VERSION)
        set(arg_VERSION 12.0.1)
    endif()
    set(name ${target})
    if(arg_OUTPUT_NAME)
        set(name ${arg_OUTPUT_NAME})
    endif()

    if(arg_PROGRAM)
        vx_library_program_exports(exports ${arg_LIBS})
        vx_version_block_source(${target} "${name}" PROGRAM ${arg_VERSION} "${arg_THREADED}" block)
        add_executable(${target} ${arg_SOURCES} ${block})
        vx_export_program_names(${target} ${exports} ${block_SYMBOL})
        vx_set_program_runpath(${target})
    elseif(arg_SHARED)
        set(module ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
        vx_version_block_source(${target} "${module}" SHARED ${arg_VERSION} "${arg_THREADED}" block)
        add_library(${target} SHARED ${arg_SOURCES} ${block})
        vx_export_from_shared(${target} "${arg_SYMBOL_VERSION}" ${exports})
        target_link_options(${target} PRIVATE "-Wl,--no-undefined")
    else()
        message(FATAL_ERROR "vx_add_product(${target}): PROGRAM or SHARED is required")
    endif()
    vx_link_items(libs ${arg_LIBS})
    target_link_libraries(${target} PRIVATE ${libs} ${base})
    if(arg_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
    endif()
endfunction()
