# vx_add_unit_tests(<name> SOURCES ... [LIBS ...] LABEL <label> [<more labels>])
#
# Builds one GoogleTest executable into tests/<first label>/ and registers each
# test case with CTest under the given labels. Executables named *_r_test
# (the threaded flavours) are also labelled "threaded"; every executable
# labelled so is built by the target threaded_tests, which is what the
# ThreadSanitizer tree builds and runs.
find_package(GTest REQUIRED)
include(GoogleTest)
add_custom_target(threaded_tests)

function(vx_add_unit_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;LABEL")
    if(NOT arg_LABEL)
        message(FATAL_ERROR "vx_add_unit_tests(${name}): LABEL is required")
    endif()
    list(GET arg_LABEL 0 area)
    if(name MATCHES "_r_test$" AND NOT "threaded" IN_LIST arg_LABEL)
        list(APPEND arg_LABEL threaded)
    endif()
    if("threaded" IN_LIST arg_LABEL)
        add_dependencies(threaded_tests ${name})
    endif()
    add_executable(${name} ${arg_SOURCES})
    vx_link_items(libs ${arg_LIBS})
    target_link_libraries(${name} PRIVATE ${libs} GTest::gmock GTest::gtest_main)
    # tests/<area>/ sits two levels below the tree's library directory.
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${area}
        BUILD_RPATH "$ORIGIN/../../${VX_LIBDIR}")
    target_link_options(${name} PRIVATE "LINKER:--enable-new-dtags")
    set(exports)
    vx_library_program_exports(exports ${arg_LIBS})
    vx_export_program_names(${name} ${exports})
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS ${area})
    vx_label_discovered_tests(${name}_TESTS "${arg_LABEL}")
endfunction()

# The discovery script cannot carry a list; labels after the first are set on
# the tests of the discovered list afterwards.
function(vx_label_discovered_tests list labels)
    list(LENGTH labels label_count)
    if(label_count GREATER 1)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_labels.cmake)
        file(WRITE ${script}
            "if(DEFINED ${list})\n"
            "    set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()

# vx_rerun_unit_tests(<name> PREFIX <prefix> LABEL <label> ENVIRONMENT <var=value>...):
# the test cases of a vx_add_unit_tests executable registered once more, named
# <prefix><case> and run with the environment given.
function(vx_rerun_unit_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "LABEL;ENVIRONMENT")
    list(GET arg_LABEL 0 area)
    gtest_discover_tests(${name}
        TEST_PREFIX ${arg_PREFIX}
        TEST_LIST ${name}_rerun_TESTS
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS ${area} ENVIRONMENT "${arg_ENVIRONMENT}")
    vx_label_discovered_tests(${name}_rerun_TESTS "${arg_LABEL}")
endfunction()

# vx_add_script_test(<name> LABEL <labels> COMMAND ...): a plain CTest test.
function(vx_add_script_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABEL;COMMAND")
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "${arg_LABEL}")
endfunction()
