# Run by cpack once the .deb is made. A program with no library interface
# is Multi-Arch: foreign, as Debian's own tools would mark it, but CPack has
# no setting for that field: the package is unpacked, given the field after
# its Architecture, and packed again by dpkg-deb, which keeps the file
# times at SOURCE_DATE_EPOCH and the files in order.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TEMPORARY_DIRECTORY}/multi-arch")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: foreign\n"
    control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(
    COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot pack ${package} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
