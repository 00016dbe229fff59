# Removes what the last `cmake --install` of a build put in place, wherever
# it went, DESTDIR included, and then the package's own folders (those
# named quilvex, such as share/doc/quilvex) once they are empty. Shared
# folders such as bin/ stay. A file listed that is no longer there is
# reported, and the record of the install kept, so that it can be tried
# again. The uninstall target runs it:
#   cmake --build BUILD_DIR --target uninstall
cmake_minimum_required(VERSION 3.25)
set(manifest "${BUILD_DIR}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} does not exist")
endif()
# The DESTDIR of that install, recorded by it: the manifest names files
# without it.
set(destdir "")
if(EXISTS "${BUILD_DIR}/install_destdir.txt")
  file(READ "${BUILD_DIR}/install_destdir.txt" destdir)
endif()
file(STRINGS "${manifest}" installed)
set(own_folders "")
set(missing 0)
foreach(file IN LISTS installed)
  set(path "${destdir}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Not found: ${path}")
    math(EXPR missing "${missing} + 1")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "quilvex")
    list(APPEND own_folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "${missing} installed files were not found; "
    "${manifest} is kept")
endif()
file(REMOVE "${manifest}" "${BUILD_DIR}/install_destdir.txt")
