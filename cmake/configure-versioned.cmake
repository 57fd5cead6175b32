# Writes a file from its template as the build does, with the project's
# version: for scripts that check a generated file without configuring the
# whole build.
#   cmake -DVERSION=1.2.3 -DIN=template -DOUT=file -P cmake/configure-versioned.cmake
if(NOT VERSION OR NOT IN OR NOT OUT)
    message(FATAL_ERROR "usage: cmake -DVERSION=x.y.z -DIN=template -DOUT=file -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(PROJECT_VERSION ${VERSION})
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${VERSION}")
if(NOT matched)
    message(FATAL_ERROR "not a version of three numbers: ${VERSION}")
endif()
set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_1})
set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_2})
set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_3})
configure_file(${IN} ${OUT} @ONLY)
