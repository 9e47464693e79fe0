# How the simulated scanner installs: libscnapi32.so, linked by name by the settings program.
include(GNUInstallDirs)
install(TARGETS scnapi32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT scanner
    NAMELINK_COMPONENT scanner)
