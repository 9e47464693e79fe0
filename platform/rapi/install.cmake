# How the Remote API stand-in installs: librapi.so, loaded by that exact name, and ce-terminal.
include(GNUInstallDirs)
install(TARGETS rapi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT rapi
    NAMELINK_COMPONENT rapi)
install(TARGETS ce-terminal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rapi)
orvel_add_man_page(ce-terminal COMPONENT rapi NAME "a simulated data-collection terminal for the Remote API")
