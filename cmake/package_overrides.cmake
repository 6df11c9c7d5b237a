# Puts the lintian overrides into the Debian package's tree, run by CPack
# (CPACK_INSTALL_SCRIPTS) while it stages the package; `cmake --install`
# never runs it, since overrides outside a package mean nothing to lintian.
# The overrides file names the architectures each override is for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# file(INSTALL) puts the staging directory (DESTDIR) in front.
set(overrides "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(INSTALL "${CPACK_MOLTAR_LINTIAN_OVERRIDES}" DESTINATION "${overrides}"
     RENAME moltar PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
# Its new directories are 0755 under any umask, as the install's are
# (cmake/install_directories.cmake).
file(CHMOD "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian" "$ENV{DESTDIR}${overrides}"
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
