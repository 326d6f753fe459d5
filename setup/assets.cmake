# What the installer carries: the vendor's package and pictures when ORVELLE_PACKAGE,
# ORVELLE_LOGO, ORVELLE_LOGO_2X or ORVELLE_EDITOR_PICTURE name them, otherwise the stand-in package
# built from setup/product and the pictures in setup/. Sets ORVELLE_DEB, ORVELLE_LOGO_FILE,
# ORVELLE_LOGO_2X_FILE (empty when none is carried), ORVELLE_EDITOR_PICTURE_FILE and
# ORVELLE_EPOCH; with a vendor package, ORVELLE_VERSION is that package's version.

set(ORVELLE_ASSETS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVELLE_ASSETS_BUILD_DIR ${CMAKE_BINARY_DIR}/setup)

find_program(DPKG_DEB_EXECUTABLE dpkg-deb REQUIRED)

# The time of every member of the stand-in package and of every file in the resource tree, so
# that rebuilding gives identical bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ORVELLE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    set(ORVELLE_EPOCH 1733011200) # 2024-12-01, release of 1.5.1
endif()

# Stops the configure unless `file`, given as `option`, is a regular file.
function(orvelle_require_file option file)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${option} names ${file}, which does not exist.")
    elseif(IS_DIRECTORY "${file}")
        message(FATAL_ERROR "${option} names ${file}, which is a folder, not a file.")
    endif()
endfunction()

# Stops the configure unless `file` is a package dpkg-deb reads, named orvelle, with a version and
# an architecture; sets `version_variable` to its version.
function(orvelle_check_package option file version_variable)
    orvelle_require_file(${option} "${file}")
    execute_process(
        COMMAND ${DPKG_DEB_EXECUTABLE} --showformat=\${Package}\\n\${Version}\\n\${Architecture}\\n
                --show ${file}
        RESULT_VARIABLE exit_code
        OUTPUT_VARIABLE fields
        ERROR_VARIABLE error
        ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT exit_code EQUAL 0)
        string(REGEX REPLACE "[\n]+" "; " error "${error}")
        message(FATAL_ERROR
            "${option} names ${file}, which dpkg-deb cannot read as a Debian package (${error}).")
    endif()
    if(NOT fields MATCHES "^([^\n]*)\n([^\n]*)\n([^\n]*)\n$")
        message(FATAL_ERROR "${option} names ${file}, whose control fields dpkg-deb cannot show.")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    set(architecture "${CMAKE_MATCH_3}")
    if(NOT name STREQUAL "orvelle")
        message(FATAL_ERROR
            "${option} names ${file}, which is the package \"${name}\", not \"orvelle\".")
    elseif(version STREQUAL "")
        message(FATAL_ERROR "${option} names ${file}, a package without a Version field.")
    elseif(architecture STREQUAL "")
        message(FATAL_ERROR "${option} names ${file}, a package without an Architecture field.")
    endif()
    set(${version_variable} "${version}" PARENT_SCOPE)
endfunction()

# Stops the configure unless `file` looks like a whole PNG picture: the signature, a well-formed
# IHDR chunk first (non-zero size, a bit depth the colour type allows, the only defined methods)
# and the IEND chunk at the very end. CMake cannot decode the image data, so damage inside the
# data chunks or a wrong checksum is not noticed here.
function(orvelle_check_png option file)
    orvelle_require_file(${option} "${file}")
    file(READ "${file}" header LIMIT 33 HEX)
    if(NOT header MATCHES "^89504e470d0a1a0a")
        message(FATAL_ERROR "${option} names ${file}, which is not a PNG picture (no PNG signature).")
    endif()
    string(LENGTH "${header}" header_length)
    if(header_length EQUAL 66)
        string(SUBSTRING "${header}" 16 16 chunk) # length 13, then "IHDR"
        string(SUBSTRING "${header}" 32 8 width) # width and height: 1 to 2^31 - 1
        string(SUBSTRING "${header}" 40 8 height)
        string(SUBSTRING "${header}" 48 4 depth_and_type)
        string(SUBSTRING "${header}" 52 6 methods) # compression 0, filter 0, interlace 0 or 1
    endif()
    set(depths_by_type "0100|0200|0400|0800|1000|0802|1002|0103|0203|0403|0803|0804|1004|0806|1006")
    if(NOT header_length EQUAL 66 OR NOT chunk STREQUAL "0000000d49484452"
       OR NOT width MATCHES "^[0-7]" OR width STREQUAL "00000000"
       OR NOT height MATCHES "^[0-7]" OR height STREQUAL "00000000"
       OR NOT depth_and_type MATCHES "^(${depths_by_type})$" OR NOT methods MATCHES "^00000[01]$")
        message(FATAL_ERROR
            "${option} names ${file}, which is not a readable PNG picture (its IHDR header is malformed).")
    endif()
    file(SIZE "${file}" file_size)
    math(EXPR end_offset "${file_size} - 12")
    file(READ "${file}" end LIMIT 12 OFFSET ${end_offset} HEX)
    if(NOT end STREQUAL "0000000049454e44ae426082")
        message(FATAL_ERROR
            "${option} names ${file}, which is not a readable PNG picture (it does not end with the IEND chunk: cut short or damaged).")
    endif()
endfunction()

# Copies a vendor file into the build folder as `copy`: the resource list then names a path of
# our own, and a changed file is checked again (reconfigure) and rebuilt into the resource.
function(orvelle_carry_vendor_file source copy)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        DEPENDS ${source}
        COMMENT "Carrying ${source}"
        VERBATIM)
endfunction()

set(ORVELLE_VENDOR_DIR ${ORVELLE_ASSETS_BUILD_DIR}/vendor)

if(ORVELLE_PACKAGE)
    cmake_path(ABSOLUTE_PATH ORVELLE_PACKAGE NORMALIZE OUTPUT_VARIABLE vendor_package)
    orvelle_check_package(ORVELLE_PACKAGE "${vendor_package}" ORVELLE_VERSION)
    set(ORVELLE_DEB ${ORVELLE_VENDOR_DIR}/orvelle.deb)
    orvelle_carry_vendor_file("${vendor_package}" ${ORVELLE_DEB})
    add_custom_target(orvelle_deb DEPENDS ${ORVELLE_DEB})
else()
    include(${ORVELLE_ASSETS_DIR}/package.cmake)
endif()

# Sets ORVELLE_<option>_FILE to a checked copy of the vendor's picture, or to the stand-in's.
function(orvelle_choose_picture option name)
    if(ORVELLE_${option})
        cmake_path(ABSOLUTE_PATH ORVELLE_${option} NORMALIZE OUTPUT_VARIABLE picture)
        orvelle_check_png(ORVELLE_${option} "${picture}")
        orvelle_carry_vendor_file("${picture}" ${ORVELLE_VENDOR_DIR}/${name})
        set(ORVELLE_${option}_FILE ${ORVELLE_VENDOR_DIR}/${name} PARENT_SCOPE)
    else()
        set(ORVELLE_${option}_FILE ${ORVELLE_ASSETS_DIR}/${name} PARENT_SCOPE)
    endif()
endfunction()

orvelle_choose_picture(LOGO orvelle.png)
orvelle_choose_picture(EDITOR_PICTURE editor.png)
# The logo at twice the size: the vendor's, or the stand-in's beside the stand-in logo. A vendor
# logo without one of its own carries none, rather than the stand-in's mark at high density.
if(ORVELLE_LOGO_2X OR NOT ORVELLE_LOGO)
    orvelle_choose_picture(LOGO_2X orvelle@2x.png)
else()
    set(ORVELLE_LOGO_2X_FILE "")
endif()
