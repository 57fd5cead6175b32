# veltrin_add_test(NAME SOURCES file... LIBRARIES lib... [PROGRAMS target...] [XCB] [A11Y] [WAYLAND])
# Builds a Qt Test executable on the test-support library (tests/support) and
# registers it with veltrin_register_test.
# Each of PROGRAMS is built before the test, which finds it at the path its
# name defines: veltrin at VELTRIN_PATH, veltrin-cli at VELTRIN_CLI_PATH.
function(veltrin_add_test name)
    cmake_parse_arguments(ARG "XCB;A11Y;WAYLAND" "" "SOURCES;LIBRARIES;PROGRAMS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt::Test veltrin_testsupport ${ARG_LIBRARIES})
    foreach(program IN LISTS ARG_PROGRAMS)
        add_dependencies(${name} ${program})
        string(MAKE_C_IDENTIFIER "${program}" identifier)
        string(TOUPPER "${identifier}_PATH" definition)
        target_compile_definitions(${name} PRIVATE ${definition}="$<TARGET_FILE:${program}>")
    endforeach()
    set(flags)
    if(ARG_XCB)
        list(APPEND flags XCB)
    endif()
    if(ARG_A11Y)
        list(APPEND flags A11Y)
    endif()
    if(ARG_WAYLAND)
        list(APPEND flags WAYLAND)
    endif()
    veltrin_import_window_plugins(${name})
    veltrin_register_test(${name} ${flags} COMMAND $<TARGET_FILE:${name}>)
endfunction()

# veltrin_register_test(NAME [XCB] [A11Y] [WAYLAND] COMMAND command args...)
# Registers a test with its environment. Every test runs in an environment of
# its own (tests/own-environment.sh): fresh HOME and XDG folders, a private
# D-Bus session, none of the caller's settings. Without XCB, widgets run on the
# offscreen platform. XCB runs the test against a private X server (Xvfb) on
# the real xcb platform, and A11Y switches the accessibility bridge on:
# behaviour that depends on the platform is tested there. WAYLAND runs it as a
# client of a private headless Wayland compositor (sway).
#
# A Windows build runs every test under Wine on the real "windows" platform,
# one at a time, in the one environment and X server that scripts/windows.sh
# gives the whole run.
#
# The time limits are generous on purpose: they only end a test that hangs,
# and a loaded two-core machine running Wine is slow.
function(veltrin_register_test name)
    cmake_parse_arguments(ARG "XCB;A11Y;WAYLAND" "" "COMMAND" ${ARGN})
    set(environment)
    set(command ${ARG_COMMAND})
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        set(command ${CMAKE_CROSSCOMPILING_EMULATOR} ${command})
        list(APPEND environment "WINEPREFIX=${CMAKE_BINARY_DIR}/wine")
        set(labels wine)
        set(timeout 900)
    elseif(ARG_WAYLAND)
        set(command ${PROJECT_SOURCE_DIR}/tests/own-environment.sh --wayland ${command})
        set(labels wayland)
        set(timeout 300)
    elseif(ARG_XCB OR ARG_A11Y)
        set(wrapper ${PROJECT_SOURCE_DIR}/tests/own-environment.sh --x11)
        if(ARG_A11Y)
            list(APPEND wrapper --a11y)
        endif()
        set(command ${wrapper} ${command})
        set(labels xcb)
        set(timeout 300)
    else()
        # The wrapper clears every QT_ variable it inherits; env sets this one after.
        set(command ${PROJECT_SOURCE_DIR}/tests/own-environment.sh env QT_QPA_PLATFORM=offscreen ${command})
        set(labels offscreen)
        set(timeout 300)
    endif()
    add_test(NAME ${name} COMMAND ${command})
    if(VELTRIN_SANITIZE)
        list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" LABELS "${labels}" TIMEOUT ${timeout})
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        # Windows on one X server share focus and the clipboard.
        set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
    endif()
endfunction()
