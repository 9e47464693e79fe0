# Install folders: the GNU layout, with libraries in Debian's multiarch folder (lib/<triplet>)
# for every prefix, as Debian's own builds pass it. GNUInstallDirs alone picks that folder only
# when the prefix is /usr at configure time, while the packages always install under /usr.
# -DCMAKE_INSTALL_LIBDIR=lib keeps the flat layout.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
