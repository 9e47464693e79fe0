# Installing and packaging the whole suite. Each folder says how its own files install in an
# install.cmake of its own; this file gathers them, adds the shared documents and describes the
# Debian packages (one per deliverable, one per stand-in, one for the exchange tools).
include(GNUInstallDirs)
include(OrvelManPages)

set(orvel_install_folders ${ORVEL_SUBSYSTEMS})
if("tools" IN_LIST ORVEL_SUBSYSTEMS)
  file(GLOB orvel_tool_folders LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/tools/*)
  list(APPEND orvel_install_folders ${orvel_tool_folders})
endif()
foreach(dir IN LISTS orvel_install_folders)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/install.cmake)
    include(${CMAKE_SOURCE_DIR}/${dir}/install.cmake)
  endif()
endforeach()

# The guide of the tools and stand-ins goes with each of their packages.
get_cmake_property(orvel_components COMPONENTS)
foreach(pair qdx_tools:qdx-tools rapi:orvel-rapi cpanel:orvel-cpanel scanner:orvel-scanner)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  if(component IN_LIST orvel_components)
    install(FILES ${CMAKE_SOURCE_DIR}/docs/tools.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()
if("qdx_tools" IN_LIST orvel_components)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/protocol.md
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qdx-tools COMPONENT qdx_tools)
endif()

# --- Debian packages (cpack -G DEB in the build folder) --------------------------------------
set(CPACK_PACKAGE_NAME orvel)
set(CPACK_PACKAGE_VENDOR "Orvel team")
set(CPACK_PACKAGE_CONTACT "Orvel team <orvel@orvel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found here rather than in the system's package database.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/exchange ${CMAKE_BINARY_DIR}/platform/scanner ${CMAKE_BINARY_DIR}/platform/rapi)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(orvel_version_dep "(= ${CPACK_PACKAGE_VERSION})")
# component | package | summary | depends on our packages
set(orvel_packages
    "installer|orvel-installer|Installer of the Orvel client for data-collection terminals|orvel-rapi ${orvel_version_dep}"
    "qdx_ce|libqdx-ce1|Terminal-side file and command exchange library|"
    "qdx_ce_dev|libqdx-ce-dev|Terminal-side exchange library: header, pkg-config and CMake files|libqdx-ce1 ${orvel_version_dep}"
    "ostrivel|ostrivel|Scanner Setting program for barcode decoders|orvel-scanner ${orvel_version_dep}"
    "quorlincpl|quorlincpl|Control-panel applet with the KMT Panel and Scanner Setting entries|"
    "rapi|orvel-rapi|Remote API stand-in (librapi.so) and the simulated terminal ce-terminal|"
    "scanner|orvel-scanner|Simulated barcode scanner library libscnapi32.so|"
    "cpanel|orvel-cpanel|Control-panel host that lists and opens an applet's entries|"
    "qdx_tools|qdx-tools|qdx-peer and qdx-host, both ends of the qdx exchange for testing|libqdx-ce-dev ${orvel_version_dep}")

# Every Debian package carries its copyright file and its changelog, gzipped reproducibly.
function(orvel_add_package_documents component package)
  set(docs ${CMAKE_BINARY_DIR}/packaging/debian/${package})
  set(PACKAGE ${package})
  set(VERSION ${CPACK_PACKAGE_VERSION})
  set(CONTACT ${CPACK_PACKAGE_CONTACT})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${docs}/changelog @ONLY)
  execute_process(COMMAND gzip -9nc ${docs}/changelog OUTPUT_FILE ${docs}/changelog.gz
      COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${docs}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# The extended descriptions, by component; lines stay under 80 characters.
set(orvel_about_installer "OrvelInstaller (a Qt window) and orvel-installer (the same workflow without a\n\
window) copy the Orvel client for the chosen terminal model onto a connected\n\
data-collection terminal over the Remote API, add its shortcut and start it.")
set(orvel_about_qdx_ce "libqdx_ce lets an application on a data-collection terminal exchange files and\n\
commands with a PC program over infrared, a serial port, TCP or Bluetooth.")
set(orvel_about_qdx_ce_dev "The header qdx_ce.h, the pkg-config file and the CMake package for building\n\
against libqdx_ce, with its guide and the exchange protocol reference.")
set(orvel_about_ostrivel "Ostrivel lists the barcode decoders of the terminal's scanner and switches\n\
them on or off, with their options and code lengths.")
set(orvel_about_quorlincpl "A control-panel applet, libquorlincpl.so, whose two entries start the\n\
KMT Panel and the Scanner Setting program of the terminal.")
set(orvel_about_rapi "librapi.so stands in for the Remote API on Linux, and ce-terminal simulates a\n\
connected terminal on a folder, so that the installer runs without a device.")
set(orvel_about_scanner "libscnapi32.so stands in for the scanner library on Linux: it keeps the\n\
decoders' state in a file and can be told to fail chosen calls.")
set(orvel_about_cpanel "cpanel stands in for the terminal's control panel: it loads an applet and\n\
lists or opens its entries.")
set(orvel_about_qdx_tools "qdx-peer is the PC side of the qdx exchange, driving a terminal or answering\n\
it; qdx-host is a terminal host application around libqdx_ce.")
# Packages with a shared library in the loader's folders: dpkg runs ldconfig through a trigger.
set(orvel_ldconfig_components qdx_ce rapi scanner quorlincpl)

set(CPACK_COMPONENTS_ALL "")
foreach(entry IN LISTS orvel_packages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 summary)
  list(GET fields 3 depends)
  if(NOT component IN_LIST orvel_components)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  orvel_add_package_documents(${component} ${package})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${orvel_about_${component}}")
  if(component IN_LIST orvel_ldconfig_components)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
  endif()
  if(depends)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  endif()
endforeach()
set(CPACK_DEBIAN_QUORLINCPL_PACKAGE_RECOMMENDS orvel-cpanel)
# A plugged terminal's link: udev and systemd told of the rules and units, pppd's scripts kept
# as the admin's; dhclient asks the terminal for its lease, pppd runs an older one's line.
list(APPEND CPACK_DEBIAN_RAPI_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/rapi/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/rapi/postrm ${CMAKE_SOURCE_DIR}/packaging/debian/rapi/conffiles)
set(CPACK_DEBIAN_RAPI_PACKAGE_RECOMMENDS isc-dhcp-client)
set(CPACK_DEBIAN_RAPI_PACKAGE_SUGGESTS ppp)
# The window's font, Tahoma, with its metrics (loaded from fonts-wine's own folder).
set(CPACK_DEBIAN_INSTALLER_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_DEBIAN_QDX_CE_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_QDX_CE_PACKAGE_SECTION libs)

include(CPack)

# --- Checks of the installed and packaged forms ----------------------------------------------
if(BUILD_TESTING)
  include(${CMAKE_SOURCE_DIR}/packaging/tests/tests.cmake)
endif()
