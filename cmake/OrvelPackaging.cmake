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
set(CPACK_PACKAGE_CONTACT "Orvel team <orvel@localhost>")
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
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}")
  if(depends)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  endif()
endforeach()
set(CPACK_DEBIAN_QUORLINCPL_PACKAGE_RECOMMENDS orvel-cpanel)
# The window's font, Tahoma, with its metrics (loaded from fonts-wine's own folder).
set(CPACK_DEBIAN_INSTALLER_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_DEBIAN_QDX_CE_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_QDX_CE_PACKAGE_SECTION libs)

include(CPack)

# --- Checks of the installed and packaged forms ----------------------------------------------
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  include(${CMAKE_SOURCE_DIR}/packaging/tests/tests.cmake)
endif()
