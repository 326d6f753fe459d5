# Packs the Orvelle program and its artwork into a Debian package (run with cmake -P).
#
# Expects: FIELDS (a file setting ORVELLE_VERSION and ORVELLE_ARCH), CONTROL_TEMPLATE, PRODUCT,
# DESKTOP_FILE, ART_DIR, ICON_SIZES and THEMES (comma-separated, as a ; would split the command
# line), STRIP, DPKG_DEB, STAGING, OUTPUT and EPOCH.

include(${FIELDS})
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
string(REPLACE "," ";" THEMES "${THEMES}")

file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING}/DEBIAN)

# Copies `source` to `target` inside the staging tree with the mode dpkg should record.
function(stage source target)
    get_filename_component(directory ${STAGING}/${target} DIRECTORY)
    file(MAKE_DIRECTORY ${directory})
    file(COPY_FILE ${source} ${STAGING}/${target} ONLY_IF_DIFFERENT)
    file(CHMOD ${STAGING}/${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

stage(${PRODUCT} usr/bin/orvelle)
file(CHMOD ${STAGING}/usr/bin/orvelle PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Same sections dh_strip removes; the build tree keeps its debuggable copy.
execute_process(COMMAND ${STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
                        ${STAGING}/usr/bin/orvelle
                COMMAND_ERROR_IS_FATAL ANY)

stage(${DESKTOP_FILE} usr/share/applications/orvelle.desktop)
foreach(size IN LISTS ICON_SIZES)
    stage(${ART_DIR}/icons/${size}/orvelle.png
          usr/share/icons/hicolor/${size}x${size}/apps/orvelle.png)
endforeach()
foreach(theme IN LISTS THEMES)
    stage(${ART_DIR}/themes/${theme}.png usr/share/orvelle/themes/${theme}.png)
    stage(${ART_DIR}/themes/${theme}@2x.png usr/share/orvelle/themes/${theme}@2x.png)
endforeach()

# Installed-Size as dpkg-gencontrol counts it: whole KiB per file, one per directory.
file(GLOB_RECURSE payload LIST_DIRECTORIES true RELATIVE ${STAGING} ${STAGING}/*)
list(FILTER payload EXCLUDE REGEX "^DEBIAN(/|$)")
list(SORT payload)
set(INSTALLED_SIZE 0)
set(md5sums "")
foreach(entry IN LISTS payload)
    if(IS_DIRECTORY ${STAGING}/${entry})
        file(CHMOD ${STAGING}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        math(EXPR INSTALLED_SIZE "${INSTALLED_SIZE} + 1")
    else()
        file(SIZE ${STAGING}/${entry} bytes)
        math(EXPR INSTALLED_SIZE "${INSTALLED_SIZE} + (${bytes} + 1023) / 1024")
        file(MD5 ${STAGING}/${entry} digest)
        string(APPEND md5sums "${digest}  ${entry}\n")
    endif()
endforeach()

configure_file(${CONTROL_TEMPLATE} ${STAGING}/DEBIAN/control @ONLY)
file(WRITE ${STAGING}/DEBIAN/md5sums "${md5sums}")
file(CHMOD ${STAGING}/DEBIAN PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${STAGING}/DEBIAN/control ${STAGING}/DEBIAN/md5sums
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# dpkg-deb clamps every member's time to SOURCE_DATE_EPOCH, so a rebuild gives the same bytes.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${DPKG_DEB} --build --root-owner-group -Zgzip ${STAGING} ${OUTPUT}
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
