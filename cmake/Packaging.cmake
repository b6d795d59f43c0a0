# The Debian package: `make package` (the `package` preset, a Release build)
# turns the install rules into pellicor-ftp-server_<version>_<arch>.deb with
# CPack. The run-time libraries it depends on are read from the binary by
# dpkg-shlibdeps; what the program loads at run time without linking it (the
# Wayland platform plugin, a Secret Service, icon themes) is named here.
include(GNUInstallDirs)

set(PELLICOR_PACKAGE_NAME pellicor-ftp-server)
set(PELLICOR_MAINTAINER "Pellicor developers <developers@pellicor.org>")
set(PELLICOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PELLICOR_PACKAGE_NAME})

# The changelog of a native package, in Debian's format, dated the release day.
execute_process(COMMAND date -u -R -d "${PELLICOR_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE PELLICOR_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/changelog.in packaging/changelog @ONLY)
add_custom_command(OUTPUT packaging/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c changelog > changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_target(package-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)

install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${PELLICOR_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELLICOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pellicor")
set(CPACK_PACKAGE_CONTACT "${PELLICOR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receive photos from a camera over FTP into a folder")
# The synopsis above, and below it the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A tray application for photographers whose camera sends each photo over FTP
as soon as it is taken, through an Ethernet cable or over Wi-Fi. When
receiving is on, it runs a small upload-only FTP server on one network
interface and saves the photos straight into a folder on this computer.
.
Photos that arrived only in part are recognised and not kept, an existing
file is never overwritten, and the camera cannot read or delete anything on
the computer. The camera password is kept in the desktop's Secret Service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLICOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELLICOR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin comes with libqt6gui6, which the binary links;
# Wayland's comes apart.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | keepassxc | kwalletmanager, adwaita-icon-theme | breeze-icon-theme")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
