# Build-time settings that act as keys or site constants. Each is a cache
# variable with its shipped default; configure_file writes them into the
# generated header builtin_keys.h.
#
#   cmake --preset default "-DNET_ORG_DOMAIN=example.org"
#   cmake --preset default "-DHIDDEN_KEYSTREAM_STEP=4b"

# Declares text setting <name> with its shipped <default>; the header spells
# it as a C string literal. Quotes, backslashes and line breaks are refused.
function(vx_builtin_text name default doc)
    set(${name} "${default}" CACHE STRING "${doc}")
    set(value "${${name}}")
    if(value MATCHES "[\"\\\\\n\r]")
        message(FATAL_ERROR "Built-in setting ${name} must not hold quotes, backslashes or line breaks: \"${value}\"")
    endif()
    set(${name}_TEXT "\"${value}\"" PARENT_SCOPE)
endfunction()

# Declares key <name> of <count> bytes with its shipped <default>, written
# as ';'-separated hex bytes; the header spells it as <name>_BYTES (a C
# initialiser list) and <name>_IS_DEFAULT (1 while it holds the default). A
# value that is not <count> hex bytes stops the configure; with ODD the last
# byte must be odd.
function(vx_builtin_key name count default doc)
    cmake_parse_arguments(PARSE_ARGV 4 arg "ODD" "" "")
    set(${name} "${default}" CACHE STRING "${doc} (${count} hex bytes, ';'-separated)")
    set(value "${${name}}")
    list(LENGTH value length)
    if(NOT length EQUAL count)
        message(FATAL_ERROR "Built-in key ${name} must be ${count} hexadecimal byte(s) separated by ';', not \"${value}\"")
    endif()
    set(bytes "")
    foreach(byte IN LISTS value)
        if(NOT byte MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]?$")
            message(FATAL_ERROR "Built-in key ${name}: \"${byte}\" is not a hexadecimal byte (value \"${value}\")")
        endif()
        string(TOLOWER "${byte}" byte)
        list(APPEND bytes "0x${byte}")
    endforeach()
    if(arg_ODD)
        list(GET bytes -1 last)
        math(EXPR last "${last} % 2")
        if(last EQUAL 0)
            message(FATAL_ERROR "Built-in key ${name} must be odd, not \"${value}\"")
        endif()
    endif()
    list(JOIN bytes ", " initialiser)
    string(TOLOWER "${value}" given)
    string(TOLOWER "${default}" shipped)
    if(given STREQUAL shipped)
        set(is_default 1)
    else()
        set(is_default 0)
    endif()
    set(${name}_BYTES "${initialiser}" PARENT_SCOPE)
    set(${name}_IS_DEFAULT ${is_default} PARENT_SCOPE)
endfunction()

# Network layer: the organisation domain and the host that is probed to tell
# whether this machine is on the organisation's network. Empty: not checked.
vx_builtin_text(NET_ORG_DOMAIN "" "Organisation domain looked up in /etc/resolv.conf")
vx_builtin_text(NET_ORG_PROBE_HOST "" "Host name whose resolution tells that the organisation network is reachable")

# Cloud client: the namespace of the service's own schema.
vx_builtin_text(CLOUD_SCHEMA_NAMESPACE "http://schema.nimbra.invalid/schema/v1.0" "Namespace URI of the cloud service's own schema")

# Update-check pages: the update service's host and the maker's home page.
vx_builtin_text(PATCHSCOUT_UPDATE_HOST "updates.veltrix.example" "Host of the update service the update-check pages post to")
vx_builtin_text(PATCHSCOUT_HOME_URL "http://www.veltrix.example/" "Home page linked from the update-check pages")

# Hidden files: check word, keystream start and step, text-scrambler table.
vx_builtin_key(HIDDEN_CHECK_WORD 4 "5a;c3;7e;19" "Check word of hidden files")
vx_builtin_key(HIDDEN_KEYSTREAM_START 1 "9d" "Start value of the hidden-file keystream table")
vx_builtin_key(HIDDEN_KEYSTREAM_STEP 1 "47" "Step of the hidden-file keystream table" ODD)
vx_builtin_key(TEXT_SCRAMBLE_TABLE 14 "3a;e1;5c;08;96;2f;d4;71;b3;4e;0d;f8;62;a5" "Table of the text scrambler")

if(NOT CMAKE_SCRIPT_MODE_FILE)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/builtin_keys.h.in ${CMAKE_BINARY_DIR}/generated/builtin_keys.h @ONLY)
endif()
