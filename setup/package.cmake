# The stand-in Orvelle the installer carries when no vendor package is given: the program, its
# artwork and the Debian package that holds both. Included by assets.cmake; sets ORVELLE_DEB to
# the package file, made by the target orvelle_deb.

find_program(DPKG_EXECUTABLE dpkg REQUIRED)
if(CMAKE_STRIP)
    set(ORVELLE_STRIP ${CMAKE_STRIP})
else()
    find_program(ORVELLE_STRIP strip REQUIRED)
endif()

execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
                OUTPUT_VARIABLE ORVELLE_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Draws the logo and the editor screenshots; see setup/artwork/README.md.
add_executable(orvelle-artwork
    ${ORVELLE_ASSETS_DIR}/artwork/main.cpp
    ${ORVELLE_ASSETS_DIR}/artwork/logo.cpp ${ORVELLE_ASSETS_DIR}/artwork/logo.h
    ${ORVELLE_ASSETS_DIR}/artwork/editorshot.cpp ${ORVELLE_ASSETS_DIR}/artwork/editorshot.h)
target_link_libraries(orvelle-artwork PRIVATE Qt6::Gui)
set_target_properties(orvelle-artwork PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ORVELLE_ASSETS_BUILD_DIR})

set(ORVELLE_RENDER ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:orvelle-artwork>)

# Rewrites the pictures compiled into the installer; run after changing the artwork, then commit.
add_custom_target(orvelle_artwork_update
    COMMAND ${ORVELLE_RENDER}
            --logo 256:${ORVELLE_ASSETS_DIR}/orvelle.png
            --logo 512:${ORVELLE_ASSETS_DIR}/orvelle@2x.png
            --editor night:1:${ORVELLE_ASSETS_DIR}/editor.png
    DEPENDS orvelle-artwork
    COMMENT "Rendering setup/orvelle.png, setup/orvelle@2x.png and setup/editor.png"
    VERBATIM)

# The product's own artwork: the icon at the usual hicolor sizes and a preview of each colour
# theme at 1x and 2x.
set(ORVELLE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(ORVELLE_THEMES night day dusk contrast)
set(ORVELLE_ART_DIR ${ORVELLE_ASSETS_BUILD_DIR}/art)
set(orvelle_art_files "")
set(ORVELLE_ART_JOBS "")
foreach(size IN LISTS ORVELLE_ICON_SIZES)
    list(APPEND orvelle_art_files ${ORVELLE_ART_DIR}/icons/${size}/orvelle.png)
    list(APPEND ORVELLE_ART_JOBS --logo ${size}:${ORVELLE_ART_DIR}/icons/${size}/orvelle.png)
endforeach()
foreach(theme IN LISTS ORVELLE_THEMES)
    foreach(scale 1 2)
        if(scale EQUAL 1)
            set(file ${ORVELLE_ART_DIR}/themes/${theme}.png)
        else()
            set(file ${ORVELLE_ART_DIR}/themes/${theme}@${scale}x.png)
        endif()
        list(APPEND orvelle_art_files ${file})
        list(APPEND ORVELLE_ART_JOBS --editor ${theme}:${scale}:${file})
    endforeach()
endforeach()
add_custom_command(OUTPUT ${orvelle_art_files}
    COMMAND ${ORVELLE_RENDER} ${ORVELLE_ART_JOBS}
    DEPENDS orvelle-artwork
    COMMENT "Rendering the Orvelle icons and theme previews"
    VERBATIM)

# The stand-in product; its own folder keeps it apart from the installer's executable.
add_executable(orvelle ${ORVELLE_ASSETS_DIR}/product/main.cpp)
target_link_libraries(orvelle PRIVATE Qt6::Widgets)
target_compile_definitions(orvelle PRIVATE
    ORVELLE_VERSION="${ORVELLE_VERSION}"
    ORVELLE_DATA_DIR="/usr/share/orvelle")
set_target_properties(orvelle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/product)

# Rewritten only when a value changes, so the package is rebuilt after a version bump.
set(ORVELLE_DEB_FIELDS ${ORVELLE_ASSETS_BUILD_DIR}/deb-fields.cmake)
file(CONFIGURE OUTPUT ${ORVELLE_DEB_FIELDS} CONTENT
     "set(ORVELLE_VERSION \"@ORVELLE_VERSION@\")\nset(ORVELLE_ARCH \"@ORVELLE_ARCH@\")\n" @ONLY)

set(ORVELLE_DEB ${ORVELLE_ASSETS_BUILD_DIR}/orvelle.deb)
string(REPLACE ";" "," orvelle_icon_sizes_arg "${ORVELLE_ICON_SIZES}")
string(REPLACE ";" "," orvelle_themes_arg "${ORVELLE_THEMES}")
# The packing step as a command, which the check that it gives the same bytes on other processors
# runs as well (tests/build).
set(ORVELLE_DEB_PACKING ${CMAKE_COMMAND}
    -DFIELDS=${ORVELLE_DEB_FIELDS}
    -DCONTROL_TEMPLATE=${ORVELLE_ASSETS_DIR}/product/control.in
    -DPRODUCT=$<TARGET_FILE:orvelle>
    -DDESKTOP_FILE=${ORVELLE_ASSETS_DIR}/product/orvelle.desktop
    -DART_DIR=${ORVELLE_ART_DIR}
    -DICON_SIZES=${orvelle_icon_sizes_arg}
    -DTHEMES=${orvelle_themes_arg}
    -DSTRIP=${ORVELLE_STRIP}
    -DDPKG_DEB=${DPKG_DEB_EXECUTABLE}
    -DSTAGING=${ORVELLE_ASSETS_BUILD_DIR}/orvelle-root
    -DOUTPUT=${ORVELLE_DEB}
    -DEPOCH=${ORVELLE_EPOCH}
    -P ${ORVELLE_ASSETS_DIR}/build-deb.cmake)
add_custom_command(OUTPUT ${ORVELLE_DEB}
    COMMAND ${ORVELLE_DEB_PACKING}
    DEPENDS orvelle
            ${orvelle_art_files}
            ${ORVELLE_DEB_FIELDS}
            ${ORVELLE_ASSETS_DIR}/product/control.in
            ${ORVELLE_ASSETS_DIR}/product/orvelle.desktop
            ${ORVELLE_ASSETS_DIR}/build-deb.cmake
    COMMENT "Packing orvelle.deb ${ORVELLE_VERSION} (${ORVELLE_ARCH})"
    VERBATIM)
add_custom_target(orvelle_deb DEPENDS ${ORVELLE_DEB})
