cmake_minimum_required(VERSION 3.25)
# cmake -DTOOL=zqcitool -DROOT=dir -DLIBDIR=lib64 -DPROVIDERS="f;..." -DICU=lib -DRES=dir
#       [-DLIBRARY_PATH=p] [-DSTUB=1] -DARGS=... [-DEXPECTED=...] [-DEXIT=n] [-DERROR_REGEX=re]
#       -P ZqciLayout.cmake
# Builds a scratch installation (ROOT/bin with a copy of the tool, ROOT/LIBDIR
# with exactly the given providers and a link to the ICU stand-in, ROOT/res
# with links to the resource files) and runs the tool there with ZQDIR and
# VELTRIX12 unset, as CheckOutput.cmake does.
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT}/bin ${ROOT}/${LIBDIR} ${ROOT}/res)
file(COPY ${TOOL} DESTINATION ${ROOT}/bin)
foreach(provider IN LISTS PROVIDERS)
    file(COPY ${provider} DESTINATION ${ROOT}/${LIBDIR})
endforeach()
get_filename_component(icu_name ${ICU} NAME)
file(CREATE_LINK ${ICU} ${ROOT}/${LIBDIR}/${icu_name} SYMBOLIC)
file(GLOB resources ${RES}/*)
foreach(resource IN LISTS resources)
    get_filename_component(name ${resource} NAME)
    file(CREATE_LINK ${resource} ${ROOT}/res/${name} SYMBOLIC)
endforeach()

get_filename_component(tool_name ${TOOL} NAME)
set(PROGRAM ${ROOT}/bin/${tool_name})
set(ENVIRONMENT "--unset=ZQDIR|--unset=VELTRIX12|PATH=/usr/bin:/bin|LD_LIBRARY_PATH=${LIBRARY_PATH}")
if(STUB)
    string(APPEND ENVIRONMENT "|ZQ_USE_ZQCI_STUB=1")
else()
    string(APPEND ENVIRONMENT "|--unset=ZQ_USE_ZQCI_STUB")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckOutput.cmake)
