# How the Remote API installs: librapi.so, loaded by that exact name, ce-terminal and the link
# manager.
include(GNUInstallDirs)
install(TARGETS rapi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT rapi
    NAMELINK_COMPONENT rapi)
install(TARGETS ce-terminal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rapi)
orvel_add_man_page(ce-terminal COMPONENT rapi NAME "a simulated data-collection terminal for the Remote API")
install(TARGETS rapi-link-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rapi)
orvel_add_man_page(rapi-link-manager COMPONENT rapi
    NAME "the PC's end of a Windows CE or Windows Mobile device's Remote API link")
