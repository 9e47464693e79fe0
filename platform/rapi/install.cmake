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
# A real terminal plugged in: the udev rules, the hook they start, and the units of the hook
# (one for each link) and of the manager (one for each user).
install(FILES ${CMAKE_SOURCE_DIR}/platform/rapi/plug/60-orvel-rapi-link.rules DESTINATION lib/udev/rules.d COMPONENT rapi)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/platform/rapi/plug/rapi-link-hook ${CMAKE_SOURCE_DIR}/platform/rapi/plug/rapi-link-lease
    ${CMAKE_SOURCE_DIR}/platform/rapi/plug/ppp/rapi-ppp-link DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/orvel COMPONENT rapi)
# pppd's scripts for an older terminal's line, where pppd looks whatever the prefix (conffiles:
# /etc is the admin's).
install(PROGRAMS ${CMAKE_SOURCE_DIR}/platform/rapi/plug/ppp/ip-up.d-orvel-rapi
    DESTINATION /etc/ppp/ip-up.d RENAME orvel-rapi COMPONENT rapi)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/platform/rapi/plug/ppp/ip-down.d-orvel-rapi
    DESTINATION /etc/ppp/ip-down.d RENAME orvel-rapi COMPONENT rapi)
install(TARGETS rapi-serial-link RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/orvel COMPONENT rapi)
install(FILES ${CMAKE_SOURCE_DIR}/platform/rapi/plug/orvel-rapi-link@.service
    ${CMAKE_SOURCE_DIR}/platform/rapi/plug/orvel-rapi-serial@.service
    ${CMAKE_SOURCE_DIR}/platform/rapi/plug/rapi-link-manager@.service
    DESTINATION lib/systemd/system COMPONENT rapi)
install(FILES ${CMAKE_SOURCE_DIR}/docs/plug-in.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel-rapi COMPONENT rapi)
