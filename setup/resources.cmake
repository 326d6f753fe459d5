# Compiles the carried package and pictures into orvelle-setup-core as the Qt resource bundle
# installer_assets: :/setup/orvelle.deb, :/setup/orvelle.png, :/setup/orvelle@2x.png (when one is
# carried) and :/setup/editor.png. Included after that target is defined; needs ORVELLE_DEB,
# ORVELLE_LOGO_FILE, ORVELLE_LOGO_2X_FILE, ORVELLE_EDITOR_PICTURE_FILE and ORVELLE_EPOCH.
#
# rcc's two-pass mode: the compiler sees only a placeholder array of the files' size, and rcc then
# writes their bytes into the compiled object. A package of 100 MB costs seconds and little memory,
# not the minutes and gigabytes its bytes spelt out as C++ source would. The files are stored
# uncompressed (the package is compressed already, and so are the PNGs), and every time stamp in
# the resource tree is ORVELLE_EPOCH, so the same files give the same object in any checkout.

set(carried_qrc ${ORVELLE_ASSETS_BUILD_DIR}/carried.qrc)
set(carried_placeholder ${ORVELLE_ASSETS_BUILD_DIR}/carried-placeholder.cpp)
set(carried_object ${ORVELLE_ASSETS_BUILD_DIR}/carried${CMAKE_CXX_OUTPUT_EXTENSION})
set(carried_files ${ORVELLE_DEB} ${ORVELLE_LOGO_FILE} ${ORVELLE_LOGO_2X_FILE}
    ${ORVELLE_EDITOR_PICTURE_FILE})
# QIcon takes orvelle@2x.png beside orvelle.png for screens of twice the density.
set(carried_logo_2x "")
if(ORVELLE_LOGO_2X_FILE)
    set(carried_logo_2x "<file alias=\"orvelle@2x.png\">${ORVELLE_LOGO_2X_FILE}</file>\n")
endif()
file(CONFIGURE OUTPUT ${carried_qrc} @ONLY CONTENT [[<RCC>
<qresource prefix="/setup">
<file alias="orvelle.deb">@ORVELLE_DEB@</file>
<file alias="orvelle.png">@ORVELLE_LOGO_FILE@</file>
@carried_logo_2x@<file alias="editor.png">@ORVELLE_EDITOR_PICTURE_FILE@</file>
</qresource>
</RCC>
]])
set(carried_rcc ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ORVELLE_EPOCH}
    $<TARGET_FILE:Qt6::rcc> --no-compress --name installer_assets)

add_custom_command(OUTPUT ${carried_placeholder}
    COMMAND ${carried_rcc} --pass 1 --output ${carried_placeholder} ${carried_qrc}
    DEPENDS ${carried_qrc} ${carried_files} Qt6::rcc
    VERBATIM)
add_library(orvelle_carried_placeholder OBJECT ${carried_placeholder})
target_link_libraries(orvelle_carried_placeholder PRIVATE Qt6::Core)
set_target_properties(orvelle_carried_placeholder PROPERTIES AUTOMOC OFF)

add_custom_command(OUTPUT ${carried_object}
    COMMAND ${carried_rcc} --pass 2 --temp $<TARGET_OBJECTS:orvelle_carried_placeholder>
            --output ${carried_object} ${carried_qrc}
    DEPENDS orvelle_carried_placeholder $<TARGET_OBJECTS:orvelle_carried_placeholder>
            ${carried_qrc} ${carried_files} Qt6::rcc
    COMMENT "Writing the carried files into ${carried_object}"
    VERBATIM)
add_custom_target(orvelle_carried DEPENDS ${carried_object})

# An object file on the link line is linked whole: its initializer registers the resources in
# every executable that links the installer's core.
target_link_libraries(orvelle-setup-core INTERFACE ${carried_object})
add_dependencies(orvelle-setup-core orvelle_carried)
# The package must be made before either pass reads it; otherwise a parallel build packs it twice
# at once.
add_dependencies(orvelle_carried_placeholder orvelle_deb)
add_dependencies(orvelle_carried orvelle_deb)
