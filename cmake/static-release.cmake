# How the release file is built: the preset "release" (CMakePresets.json) configures with this
# file, inside the build root (scripts/release-build). The installer is linked against the static
# Qt that CMAKE_PREFIX_PATH names, for size, and stripped into orvelle-setup.stripped, which
# scripts/release checks and publishes.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_TESTING OFF CACHE BOOL "")
# Unless the vendor's package is named, the stand-in built by the preset "release-stand-in": its
# product links Debian's shared Qt, as a real Debian package would.
set(ORVELLE_PACKAGE "${CMAKE_BINARY_DIR}/stand-in/setup/orvelle.deb" CACHE FILEPATH "")

# Debian's Qt sources skip loading the plugins' packages by default; a static Qt links its
# platforms only when they are loaded.
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)

# Each function and datum in a section of its own, so that the linker drops whatever nothing
# calls, of the installer and of the static Qt (built with -gc-binaries) alike.
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--as-needed -Wl,--gc-sections")

# The xcb utility libraries are not on every desktop: their archives go into the executable.
# libxcb-image needs libxcb-util, which Qt does not name, so it goes last on the link line; so
# does libffi, which the Wayland client library built into the static Qt's prefix needs.
# No language is enabled yet when this file is read, so the compiler names the folder.
execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE multiarch
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT
    "/usr/lib/${multiarch}/libxcb-util.a /usr/lib/${multiarch}/libffi.a")
foreach(component CURSOR:cursor ICCCM:icccm IMAGE:image KEYSYMS:keysyms RENDERUTIL:render-util)
    string(REPLACE ":" ";" component "${component}")
    list(GET component 0 variable)
    list(GET component 1 name)
    set(XCB_${variable}_LIBRARY "/usr/lib/${multiarch}/libxcb-${name}.a" CACHE FILEPATH "")
endforeach()

# Whether a path lies in one of the prefixes CMAKE_PREFIX_PATH names.
function(orvelle_in_named_prefix path result)
    set(${result} FALSE PARENT_SCOPE)
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
        string(FIND "${path}" "${prefix}/" at)
        if(at EQUAL 0)
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# CMake keeps the Qt packages it found, Qt its features and bundled libraries, and Qt's Wayland
# module the client library and scanner it found in that Qt's prefix: a folder configured against
# another Qt forgets them and looks them up anew, and so it does with each such path that lies
# outside the named prefix.
if(CMAKE_PREFIX_PATH)
    set(other_qt FALSE)
    if(DEFINED CACHE{Qt6_DIR})
        orvelle_in_named_prefix("${Qt6_DIR}" named)
        if(NOT named)
            set(other_qt TRUE)
        endif()
    endif()
    get_cmake_property(entries CACHE_VARIABLES)
    foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^(Qt6.*_DIR|QT_.*|.*Wayland.*)$")
            continue()
        endif()
        get_property(value CACHE ${entry} PROPERTY VALUE)
        set(stale ${other_qt})
        if(value MATCHES "^/")
            orvelle_in_named_prefix("${value}" named)
            if(NOT named)
                set(stale TRUE)
            endif()
        endif()
        if(stale)
            unset(${entry} CACHE)
        endif()
    endforeach()
endif()

# A static Qt links the plugins it is told to: X11, Wayland, its window shell and both frames
# (GNOME's look where the compositor draws none, Qt's plain one elsewhere). The bench's floor
# program takes the same.
function(orvelle_static_plugins target)
    get_target_property(qt_type Qt6::Core TYPE)
    if(qt_type STREQUAL "STATIC_LIBRARY")
        find_package(Qt6 REQUIRED COMPONENTS WaylandClient)
        qt_import_plugins(${target} INCLUDE Qt6::QXcbIntegrationPlugin
            Qt6::QWaylandIntegrationPlugin Qt6::QWaylandXdgShellIntegrationPlugin
            Qt6::QWaylandAdwaitaDecorationPlugin Qt6::QWaylandBradientDecorationPlugin)
    endif()
endfunction()

# After the whole configuration: CMake takes a Qt from elsewhere when the named prefix has none,
# and the release stops instead. The target orvelle-setup-stripped makes the stripped copy.
function(orvelle_release_finish)
    orvelle_in_named_prefix("${Qt6_DIR}" named)
    if(CMAKE_PREFIX_PATH AND NOT named)
        message(FATAL_ERROR "The build found Qt in ${Qt6_DIR}, not in ${CMAKE_PREFIX_PATH}")
    endif()
    orvelle_static_plugins(orvelle-setup)
    set(stripped "${CMAKE_BINARY_DIR}/orvelle-setup.stripped")
    add_custom_command(OUTPUT "${stripped}"
        COMMAND "${CMAKE_STRIP}" -o "${stripped}" "$<TARGET_FILE:orvelle-setup>"
        DEPENDS orvelle-setup VERBATIM)
    add_custom_target(orvelle-setup-stripped DEPENDS "${stripped}")
endfunction()
# This file is read more than once, also for CMake's own trial builds.
get_property(inside_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT inside_try_compile)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" GET_CALL_IDS deferred)
    if(NOT "orvelle_release_finish" IN_LIST deferred)
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" ID orvelle_release_finish
            CALL orvelle_release_finish)
    endif()
endif()
