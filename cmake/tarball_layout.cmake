# Run by cpack for the .tar.gz once the files are installed in its staging
# folder: the Debian documentation folder gives way to the license and the
# README at the top, where a tarball's reader looks for them; Debian's own
# lintian overrides have no place there.
file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share/doc"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share/lintian")
file(COPY "${QUILVEX_SOURCE_DIR}/LICENSE" "${QUILVEX_SOURCE_DIR}/README.md"
  DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
