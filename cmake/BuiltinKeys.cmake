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

# Checks the ';'-separated hex bytes of setting <name> (declared with its
# shipped <default>): <min> to <max> of them, and with NONZERO none 00.
# Sets <name>_BYTES and <name>_IS_DEFAULT in the caller's parent scope and
# `bytes` to the 0x.. items. Called from a function.
macro(vx_builtin_key_bytes name min max default doc wording)
    set(${name} "${default}" CACHE STRING "${doc} (${wording}, ';'-separated)")
    set(vx_value "${${name}}")
    list(LENGTH vx_value vx_length)
    if(vx_length LESS ${min} OR vx_length GREATER ${max})
        message(FATAL_ERROR "Built-in key ${name} must be ${wording} separated by ';', not \"${vx_value}\"")
    endif()
    set(bytes "")
    foreach(byte IN LISTS vx_value)
        if(NOT byte MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]?$")
            message(FATAL_ERROR "Built-in key ${name}: \"${byte}\" is not a hexadecimal byte (value \"${vx_value}\")")
        endif()
        string(TOLOWER "${byte}" byte)
        list(APPEND bytes "0x${byte}")
    endforeach()
    list(JOIN bytes ", " vx_initialiser)
    string(TOLOWER "${vx_value}" vx_given)
    string(TOLOWER "${default}" vx_shipped)
    if(vx_given STREQUAL vx_shipped)
        set(${name}_IS_DEFAULT 1 PARENT_SCOPE)
    else()
        set(${name}_IS_DEFAULT 0 PARENT_SCOPE)
    endif()
    set(${name}_BYTES "${vx_initialiser}" PARENT_SCOPE)
endmacro()

# Declares key <name> of <count> bytes with its shipped <default>, written
# as ';'-separated hex bytes; the header spells it as <name>_BYTES (a C
# initialiser list) and <name>_IS_DEFAULT (1 while it holds the default). A
# value that is not <count> hex bytes stops the configure; with ODD the last
# byte must be odd.
function(vx_builtin_key name count default doc)
    cmake_parse_arguments(PARSE_ARGV 4 arg "ODD" "" "")
    vx_builtin_key_bytes(${name} ${count} ${count} "${default}" "${doc}" "${count} hexadecimal byte(s)")
    set(value "${${name}}")
    if(arg_ODD)
        list(GET bytes -1 last)
        math(EXPR last "${last} % 2")
        if(last EQUAL 0)
            message(FATAL_ERROR "Built-in key ${name} must be odd, not \"${value}\"")
        endif()
    endif()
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

# Declares key <name> of <min> to <max> non-zero bytes, in the format of
# vx_builtin_key; the header spells <name>_BYTES and <name>_IS_DEFAULT.
function(vx_builtin_key_range name min max default doc)
    vx_builtin_key_bytes(${name} ${min} ${max} "${default}" "${doc}" "${min} to ${max} hexadecimal byte(s)")
    foreach(byte IN LISTS bytes)
        if(byte MATCHES "^0x0?0$")
            message(FATAL_ERROR "Built-in key ${name} must not hold a 00 byte (value \"${vx_value}\")")
        endif()
    endforeach()
endfunction()

# Declares number setting <name> from <min> to <max> (decimal).
function(vx_builtin_number name min max default doc)
    set(${name} "${default}" CACHE STRING "${doc} (${min} to ${max})")
    set(value "${${name}}")
    if(NOT value MATCHES "^[0-9]+$" OR value LESS ${min} OR value GREATER ${max})
        message(FATAL_ERROR "Built-in setting ${name} must be a number from ${min} to ${max}, not \"${value}\"")
    endif()
endfunction()

# Install containers: the key and where the stride walk over its table starts.
vx_builtin_key_range(TIC_KEY 1 64 "38;c5;63;bb;ea;84;ef;82;f7;fb;60;68;14;56;9b;fe;18;a7;49;6b;2e;f0;d7;d3" "Key of install containers")
vx_builtin_number(TIC_KEY_WALK_START 0 1024 53 "Start of the stride walk over the container key table")

# buildprobe: the key of its enciphered text table (10 bytes, 12 rounds) and
# the default key text of its enciphered reports, which reaches the program
# only inside that table (whose texts hold at most 53 bytes).
vx_builtin_key(BUILDPROBE_TEXT_KEY 10 "6b;1f;d2;93;40;ae;57;c8;0e;b5" "Key of the buildprobe text table")
vx_builtin_text(BUILDPROBE_DEFAULT_KEY_TEXT "vtx12-report-key" "Default key text of buildprobe's enciphered reports")
string(LENGTH "${BUILDPROBE_DEFAULT_KEY_TEXT}" vx_key_text_length)
if(NOT BUILDPROBE_DEFAULT_KEY_TEXT MATCHES "^[ -:<-~]+$" OR vx_key_text_length GREATER 53)
    message(FATAL_ERROR "Built-in setting BUILDPROBE_DEFAULT_KEY_TEXT must be 1 to 53 printable ASCII characters without ';', not \"${BUILDPROBE_DEFAULT_KEY_TEXT}\"")
endif()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/builtin_keys.h.in ${CMAKE_BINARY_DIR}/generated/builtin_keys.h @ONLY)
endif()
