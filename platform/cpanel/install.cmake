# How the control-panel host installs.
include(GNUInstallDirs)
install(TARGETS cpanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cpanel)
orvel_add_man_page(cpanel COMPONENT cpanel NAME "list and open the entries of a control-panel applet")
