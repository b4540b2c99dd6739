# cpp-httplib, for the demonstration server and the tests' local servers only:
# the launcher builds without it. Homebrew installs its CMake package, Debian a
# shared library with a pkg-config file. Whichever is found is httplib::httplib.
find_package(httplib CONFIG QUIET)
if(NOT TARGET httplib::httplib)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  endif()
  if(TARGET PkgConfig::HTTPLIB)
    add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)
  endif()
endif()
if(NOT TARGET httplib::httplib)
  message(STATUS "cpp-httplib not found: the demonstration server and the tests are left out "
                 "(looked for the CMake package httplib and pkg-config's cpp-httplib)")
endif()
