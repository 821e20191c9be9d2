# Read by cpack itself, once the package directory (cpack -B) is known.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/varnel/usr/${CPACK_VARNEL_LIBDIR}")
