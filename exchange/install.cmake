# How qdx_ce installs: a versioned libqdx_ce.so, its header, a pkg-config file and a CMake
# package, so that programs build against it like against any Debian library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QDX_CE_VERSION 1.0.0)
set(QDX_CE_SOVERSION 1)
set(qdx_ce_dir ${CMAKE_CURRENT_LIST_DIR})

set_target_properties(qdx_ce PROPERTIES VERSION ${QDX_CE_VERSION} SOVERSION ${QDX_CE_SOVERSION})
# Users of the installed library find the header in the installed include folder.
set_target_properties(qdx_ce PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${qdx_ce_dir}/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

install(TARGETS qdx_ce EXPORT qdx_ceTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qdx_ce NAMELINK_COMPONENT qdx_ce_dev)
install(FILES ${qdx_ce_dir}/include/qdx_ce.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT qdx_ce_dev)

# pkg-config: the prefix is found from the .pc file's own place, so an installed tree can move.
file(RELATIVE_PATH QDX_CE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" QDX_CE_PC_TO_PREFIX "${QDX_CE_PC_TO_PREFIX}")
configure_file(${qdx_ce_dir}/qdx_ce.pc.in ${CMAKE_BINARY_DIR}/exchange/qdx_ce.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/exchange/qdx_ce.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT qdx_ce_dev)

set(qdx_ce_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qdx_ce)
install(EXPORT qdx_ceTargets NAMESPACE qdx_ce:: FILE qdx_ceTargets.cmake
    DESTINATION ${qdx_ce_cmake_dir} COMPONENT qdx_ce_dev)
configure_package_config_file(${qdx_ce_dir}/qdx_ceConfig.cmake.in
    ${CMAKE_BINARY_DIR}/exchange/qdx_ceConfig.cmake INSTALL_DESTINATION ${qdx_ce_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/exchange/qdx_ceConfigVersion.cmake
    VERSION ${QDX_CE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/exchange/qdx_ceConfig.cmake
              ${CMAKE_BINARY_DIR}/exchange/qdx_ceConfigVersion.cmake
    DESTINATION ${qdx_ce_cmake_dir} COMPONENT qdx_ce_dev)

install(FILES ${CMAKE_SOURCE_DIR}/docs/qdx_ce.md ${CMAKE_SOURCE_DIR}/docs/protocol.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libqdx-ce-dev COMPONENT qdx_ce_dev)
