# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it) makes
# inkvale_<version>-<release>_<arch>.deb from what InkvaleInstall.cmake installs under /usr.

set(INKVALE_DEB_RELEASE "1" CACHE STRING "Debian revision of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inkvale)
set(CPACK_PACKAGE_VENDOR "The inkvale developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${INKVALE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for the web comic Velvet Orchid Saga")
# The synopsis is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "inkvale reads the web comic Velvet Orchid Saga from its site, page by page,
with the transcript, the authors' commentary, reader comments and the next
page's teaser. It keeps pages for offline reading, keeps a reading tracker
and syncs it between devices through your own WebDAV storage or a synced
folder.
.
The package holds the app, the Reading Status desktop widget and
inkvale-cli for scripts.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${INKVALE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${INKVALE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${INKVALE_PROJECT_URL}")
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time without linking
# it is named here: the QML modules the screens import (and the folder model Qt's own file dialog
# imports), Qt's SVG plugins (the icons), Qt's SQLite
# driver (the transcript index), the fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, \
qml6-module-qt-labs-folderlistmodel, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, libqt6svg6, libqt6sql6-sqlite, \
fonts-material-design-icons-iconfont, fonts-inter")
# The keyring keeps the cloud password; without one, only the backup file and the synced folder sync.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-color-emoji")
# The desktop and MIME databases (the inkvale: link handler) and the icon cache are rebuilt by the
# packages that own them once this one's files land.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's own documentation of the package: its copyright and its changelog.
set(CPACK_DEBIAN_PACKAGE_VERSION_FULL "${PROJECT_VERSION}-${INKVALE_DEB_RELEASE}")
execute_process(COMMAND date -u -R -d "${INKVALE_RELEASE_DATE}"
                OUTPUT_VARIABLE INKVALE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${inkvale_data}/debian/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${inkvale_data}/debian/copyright @ONLY)
add_custom_command(OUTPUT ${inkvale_data}/debian/changelog.Debian.gz
                   COMMAND gzip -9n -c ${inkvale_data}/debian/changelog.Debian > ${inkvale_data}/debian/changelog.Debian.gz
                   DEPENDS ${inkvale_data}/debian/changelog.Debian)
add_custom_target(inkvale_package_docs ALL DEPENDS ${inkvale_data}/debian/changelog.Debian.gz)
install(FILES ${inkvale_data}/debian/copyright ${inkvale_data}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
