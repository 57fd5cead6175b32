# Windows builds against a static Qt 5 (scripts/windows.sh).

if(MINGW)
    # Self-contained executables: libstdc++, libgcc and winpthreads linked in,
    # so nothing but Windows' own DLLs is imported.
    add_link_options(-static $<$<CONFIG:Release>:-s>)

    # What Windows and the compiler offer against memory corruption: address
    # space randomisation (a relocatable image, with 64-bit addresses on
    # x86_64), non-executable data, and the stack protector and fortified C
    # functions, whose checks come from a static libssp, so the imports stay
    # Windows' own DLLs.
    add_compile_options(-fstack-protector-strong)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(-fstack-protector-strong LINKER:--dynamicbase,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        add_link_options(LINKER:--high-entropy-va)
    endif()
endif()

if(WIN32 AND QT_VERSION_MAJOR EQUAL 5)
    get_target_property(veltrin_qt_type Qt5::Core TYPE)
    if(veltrin_qt_type STREQUAL "STATIC_LIBRARY")
        set(VELTRIN_STATIC_QT ON)
    endif()
endif()

# veltrin_import_window_plugins(target)
# A static Qt 5 links every plugin it has into every target unless told
# otherwise. A window on Windows needs the platform integration and the native
# style; the image-format plugins would only add size.
function(veltrin_import_window_plugins target)
    if(VELTRIN_STATIC_QT)
        qt5_import_plugins(${target}
            INCLUDE_BY_TYPE platforms Qt5::QWindowsIntegrationPlugin
            INCLUDE_BY_TYPE styles Qt5::QWindowsVistaStylePlugin
            EXCLUDE_BY_TYPE imageformats)
    endif()
endfunction()
