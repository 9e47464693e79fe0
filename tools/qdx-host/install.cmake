# How qdx-host installs. It loads libqdx_ce.so by name; the installed one is found from the
# program's own place so that an unpacked tree works too.
include(GNUInstallDirs)
file(RELATIVE_PATH qdx_host_to_libdir /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
orvel_origin_run_path(qdx-host ${qdx_host_to_libdir} LIBRARIES qdx_ce)
install(TARGETS qdx-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT qdx_tools)
orvel_add_man_page(qdx-host COMPONENT qdx_tools NAME "a terminal host application around libqdx_ce")
