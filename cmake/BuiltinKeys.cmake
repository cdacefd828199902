# Build-time settings that act as keys or site constants. Each is a cache
# variable with its shipped default; configure_file writes them into the
# generated header builtin_keys.h.
#
#   cmake --preset default "-DNET_ORG_DOMAIN=example.org"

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

# Network layer: the organisation domain and the host that is probed to tell
# whether this machine is on the organisation's network. Empty: not checked.
vx_builtin_text(NET_ORG_DOMAIN "" "Organisation domain looked up in /etc/resolv.conf")
vx_builtin_text(NET_ORG_PROBE_HOST "" "Host name whose resolution tells that the organisation network is reachable")

if(NOT CMAKE_SCRIPT_MODE_FILE)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/builtin_keys.h.in ${CMAKE_BINARY_DIR}/generated/builtin_keys.h @ONLY)
endif()
