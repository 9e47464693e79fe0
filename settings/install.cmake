# How Ostrivel installs: the program, its desktop entry and icon. It needs libscnapi32.so,
# found from the program's own place so that an unpacked tree works too.
include(GNUInstallDirs)
file(RELATIVE_PATH ostrivel_to_libdir /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
orvel_origin_run_path(Ostrivel ${ostrivel_to_libdir} LIBRARIES scnapi32)
install(TARGETS Ostrivel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ostrivel)
orvel_add_man_page(Ostrivel COMPONENT ostrivel NAME "set up the barcode decoders of a terminal's scanner")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/ostrivel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ostrivel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/ostrivel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ostrivel)
install(FILES ${CMAKE_SOURCE_DIR}/docs/ostrivel.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostrivel COMPONENT ostrivel)
