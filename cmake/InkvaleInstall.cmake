# What `cmake --install` puts where, in the GNU layout: the three programs, the launcher entry, the
# AppStream metainfo with its screenshots, the icon (scalable, and bitmaps drawn from it at build
# time), the widget's autostart entry (shipped, not enabled), the manual pages and the completions.
# Everything a program needs at run time is compiled into it as a resource, so nothing here is read
# from the source or build tree once installed.

include(GNUInstallDirs)

set(INKVALE_RELEASE_DATE "2026-12-14" CACHE STRING "Date of this version's release, YYYY-MM-DD")
set(INKVALE_MAINTAINER "The inkvale developers <maintainers@inkvale.example>"
    CACHE STRING "Maintainer named by the Debian package and its changelog")
set(INKVALE_ICON_SIZES 16 22 24 32 48 64 128 256 512)

set(inkvale_data ${PROJECT_BINARY_DIR}/install-data)

# The running app finds its installation's launcher entry relative to its own executable, so an
# installation moved to another prefix, or unpacked below a DESTDIR, still finds its own.
file(RELATIVE_PATH inkvale_bin_to_data /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_DATADIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/platform/QuickActions.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/src
             APPEND PROPERTY COMPILE_DEFINITIONS INKVALE_INSTALL_BIN_TO_DATA="${inkvale_bin_to_data}")

configure_file(${PROJECT_SOURCE_DIR}/resources/org.inkvale.app.desktop.in
               ${inkvale_data}/${INKVALE_BUNDLE_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/org.inkvale.app.metainfo.xml.in
               ${inkvale_data}/${INKVALE_BUNDLE_ID}.metainfo.xml @ONLY)

# Manual pages, gzipped as Debian ships them (-n: no name or time stamp, so builds are reproducible).
set(inkvale_man_pages)
foreach(program inkvale inkvale-widget inkvale-cli)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in ${inkvale_data}/man/${program}.1 @ONLY)
  add_custom_command(OUTPUT ${inkvale_data}/man/${program}.1.gz
                     COMMAND gzip -9n -c ${inkvale_data}/man/${program}.1 > ${inkvale_data}/man/${program}.1.gz
                     DEPENDS ${inkvale_data}/man/${program}.1
                     COMMENT "Compressing the manual page of ${program}")
  list(APPEND inkvale_man_pages ${inkvale_data}/man/${program}.1.gz)
endforeach()

# The bitmap icons, drawn from the scalable one by a tool of our own (Qt's SVG renderer).
add_executable(inkvale-render-icons ${PROJECT_SOURCE_DIR}/packaging/render-icons.cpp)
target_link_libraries(inkvale-render-icons PRIVATE Qt6::Gui Qt6::Svg)
set(inkvale_icon_pngs)
foreach(size IN LISTS INKVALE_ICON_SIZES)
  list(APPEND inkvale_icon_pngs ${inkvale_data}/icons/${size}x${size}/apps/inkvale.png)
endforeach()
add_custom_command(OUTPUT ${inkvale_icon_pngs}
                   COMMAND inkvale-render-icons ${PROJECT_SOURCE_DIR}/resources/icons/inkvale.svg
                           ${inkvale_data}/icons inkvale ${INKVALE_ICON_SIZES}
                   DEPENDS inkvale-render-icons ${PROJECT_SOURCE_DIR}/resources/icons/inkvale.svg
                   COMMENT "Drawing the app icon's bitmap sizes")

add_custom_target(inkvale_install_data ALL DEPENDS ${inkvale_man_pages} ${inkvale_icon_pngs})

install(TARGETS inkvale inkvale-widget inkvale-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${inkvale_data}/${INKVALE_BUNDLE_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${inkvale_data}/${INKVALE_BUNDLE_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/inkvale.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS INKVALE_ICON_SIZES)
  install(FILES ${inkvale_data}/icons/${size}x${size}/apps/inkvale.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/widget/inkvale-widget.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/inkvale)
file(GLOB inkvale_screenshots CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/screenshots/*.png)
install(FILES ${inkvale_screenshots} DESTINATION ${CMAKE_INSTALL_DATADIR}/inkvale/screenshots)
install(FILES ${inkvale_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/inkvale-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME inkvale-cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/_inkvale-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
