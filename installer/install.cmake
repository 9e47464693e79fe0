# How the installer installs. Both front ends look for Resources and librapi.so beside their
# executable, so they live in a folder of their own with a link to the shared data beside them;
# bin/ holds links to them.
include(GNUInstallDirs)

set(installer_home ${CMAKE_INSTALL_LIBEXECDIR}/orvel-installer)
set(installer_data ${CMAKE_INSTALL_DATADIR}/orvel-installer)
file(RELATIVE_PATH installer_to_libdir /p/${installer_home} /p/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH installer_to_data /p/${installer_home} /p/${installer_data}/Resources)
file(RELATIVE_PATH installer_bin_to_home /p/${CMAKE_INSTALL_BINDIR} /p/${installer_home})

set(installer_links ${CMAKE_BINARY_DIR}/packaging/installer-links)
file(MAKE_DIRECTORY ${installer_links}/bin)
file(CREATE_LINK ${installer_to_data} ${installer_links}/Resources SYMBOLIC)
install(FILES ${installer_links}/Resources DESTINATION ${installer_home} COMPONENT installer)

foreach(program orvel-installer OrvelInstaller)
  if(TARGET ${program})
    # The Remote API library is loaded by name; the installed one is found from here. In the
    # build tree the copy beside the program is loaded by its full path.
    orvel_origin_run_path(${program} ${installer_to_libdir})
    install(TARGETS ${program} RUNTIME DESTINATION ${installer_home} COMPONENT installer)
    file(CREATE_LINK ${installer_bin_to_home}/${program} ${installer_links}/bin/${program} SYMBOLIC)
    install(FILES ${installer_links}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT installer)
  endif()
endforeach()

# The window's Resources add the pictures drawn at build time to the samples.
if(TARGET OrvelInstaller)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/installer/window/Resources/
      DESTINATION ${installer_data}/Resources COMPONENT installer)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/orvel-installer.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT installer)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/desktop/orvel-installer.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT installer)
else()
  install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/resources/
      DESTINATION ${installer_data}/Resources COMPONENT installer)
endif()

if(TARGET orvel-installer)
  orvel_add_man_page(orvel-installer COMPONENT installer
      NAME "deploy the Orvel client onto a data-collection terminal, without a window")
endif()
if(TARGET OrvelInstaller)
  orvel_add_man_page(OrvelInstaller COMPONENT installer
      NAME "deploy the Orvel client onto a data-collection terminal, in a window")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/docs/installer.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel-installer COMPONENT installer)
