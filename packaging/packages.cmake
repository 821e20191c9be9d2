# CPack: four Debian packages from the install components. Library dependencies are worked out
# by dpkg-shlibdeps; only the dependencies between our own packages are written here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_CONTACT "Orvanta <support@orvanta.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL varnel quorvel dev python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libvarnel.so.1 is ours: dpkg-shlibdeps finds it in the package being made, not on the system.
# Where that lies is known only when cpack runs (cpack -B moves it), so a file read then says it.
set(CPACK_VARNEL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cpack_options.cmake)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_VARNEL_PACKAGE_NAME varnel)
set(CPACK_DEBIAN_VARNEL_DESCRIPTION "device library and tool for the Varnel RF signal source
libvarnel.so opens the instrument's FTDI USB link, reads its calibration
memory and sets frequency and output level. The tool varnel sets tones, runs
sweeps, saves and plots the calibration from scripts. Includes the libftdi1
backend, a virtual instrument for tests, the udev rule that lets members
of plugdev use the instrument, and the systemd unit varnel-serve (disabled
until enabled) that serves every instrument plugged in to lab automation
over SCPI, each on the port /etc/varnel/serve.conf gives it (as installed,
from 127.0.0.1:5025 up in order of serial number).")
# Our own scripts replace the ones CPack would write: ldconfig runs from a trigger instead.
set(CPACK_DEBIAN_VARNEL_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/preinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/conffiles)
set(CPACK_DEBIAN_VARNEL_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_QUORVEL_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_QUORVEL_PACKAGE_DEPENDS "varnel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QUORVEL_DESCRIPTION "window to drive the Varnel RF signal source
Quorvel sets a single tone or runs frequency, amplitude and list-file sweeps
on the instrument; its fields are kept per user.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME varnel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "varnel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the Varnel device library
The header varnel.h, the pkg-config file varnel.pc and the CMake package
Varnel (find_package(Varnel), target Varnel::varnel) for programs that use
libvarnel.so.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-varnel-bench)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-pymeasure, python3-pyvisa, python3-pyvisa-py")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "varnel")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "pymeasure driver for the Varnel RF signal source
The module varnel_bench drives the instrument through varnel serve (SCPI
over TCP, with PyVISA) from pymeasure procedures: frequency, level and
level offset, output, sweeps, lists and bus triggering, with the
instrument's error queue read after each command and raised. An example
runs a triggered list measurement.")

include(CPack)
