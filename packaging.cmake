# Packages made by cpack from the build folder: cpack -G DEB, cpack -G TGZ.
# Every field of the package is set here.
set(CPACK_PACKAGE_NAME "floppy-tools")
set(CPACK_PACKAGE_VENDOR "floppy-tools developers")
set(CPACK_PACKAGE_CONTACT "floppy-tools developers <maintainers@floppy-tools.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert, list, extract and pack 256-byte-sector floppy-disk images")
set(CPACK_PACKAGE_DESCRIPTION
    "slotpad turns a plain sector image (NAME.bin or NAME.dsk) into a slot
image NAME.p31, each 256-byte sector in a 512-byte slot, with optional blank
sides and 0xFF fill up to a minimum size; slotflat writes a slot image's
sectors back as a plain sector image, after checking its zero halves, blank
sides and fill. sectcut copies a range of 256-byte
sectors of a D88 disk image's side-0 tracks into a plain file. sectlist
shows, in sectcut's coordinates, which tracks a D88 image holds and what
their sectors are. sectflat writes a whole D88 disk, both sides, as a plain
sector image in sector order, ready for slotpad, after checking that every
track fits, or filling what is missing. sectpack writes a plain sector image
back as a D88 disk, every track full and in sector order, so that sectflat
gives the plain image back byte for byte.")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/folder_modes.cmake")
set(CPACK_GENERATOR "TGZ;DEB")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION "otherosfs")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Beside the programs and their pages, every Debian package carries its
# licence in the machine-readable copyright format, and a native package (a
# version without a Debian revision) its changelog, compressed like the
# pages. Both are installed into the doc folder everywhere, not just by the
# package.
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
file(STRINGS packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^${CPACK_PACKAGE_NAME} \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not for "
                      "version ${PROJECT_VERSION}; add one at the top")
endif()
add_gzipped_file(changelog.gz ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(package_changelog ALL
                  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
