# How qdx-peer installs.
include(GNUInstallDirs)
install(TARGETS qdx-peer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT qdx_tools)
orvel_add_man_page(qdx-peer COMPONENT qdx_tools NAME "the PC side of the qdx exchange with a terminal")
