# How QuorlinCPL installs: the applet library, loaded by a control panel by its path.
include(GNUInstallDirs)
install(TARGETS quorlincpl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT quorlincpl
    NAMELINK_COMPONENT quorlincpl)
install(FILES ${CMAKE_SOURCE_DIR}/docs/quorlincpl.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorlincpl COMPONENT quorlincpl)
