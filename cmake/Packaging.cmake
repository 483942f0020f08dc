# `cmake --install` puts the three programs in bin/ with a desktop entry and an icon;
# `cpack` (in a Release build folder) makes a Debian package of them.

# The package carries the console's own version, so the update check and the package agree.
file(STRINGS "${CMAKE_SOURCE_DIR}/src/state/VersionCheck.h" _lorvex_version_line
     REGEX "kConsoleVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" LORVEX_VERSION "${_lorvex_version_line}")
if(NOT LORVEX_VERSION)
  message(FATAL_ERROR "kConsoleVersion not found in src/state/VersionCheck.h")
endif()

include(GNUInstallDirs)
set(_lorvex_programs lorvexctl)
# Not on Windows: the simulator serves POSIX pseudo-terminals.
if(TARGET lorvex-sim)
  list(APPEND _lorvex_programs lorvex-sim)
endif()
if(TARGET lorvex-gui)
  list(APPEND _lorvex_programs lorvex-gui)
  install(FILES packaging/lorvex-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/lorvex.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(TARGETS ${_lorvex_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lorvex)
set(CPACK_PACKAGE_VERSION ${LORVEX_VERSION})
set(CPACK_PACKAGE_VENDOR "Lorvex")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Engineering console for tunable lasers and optical modules")
set(CPACK_PACKAGE_DESCRIPTION
    "lorvex-gui connects to a tunable laser, a chassis, an ICR board, an analog array or a text device on a serial port: graphs, tuning, raw register commands and firmware download. lorvexctl does the same from a terminal; lorvex-sim simulates the devices on a pseudo-terminal.")
set(CPACK_PACKAGE_CONTACT "Lorvex console developers <console@lorvex.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are
# loaded at run time, so no linker dependency names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
if(TARGET lorvex-gui)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, fonts-dejavu-core")
endif()
include(CPack)
