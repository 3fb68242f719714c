# Run by `cmake --install`: writes ordel/_install_dir.py, which names the
# folder of the libraries for the installed package. The path is relative to
# the package where both lie under the prefix, so that the prefix can move.
# In: ORDEL_PY_DIR and ORDEL_PY_LIBDIR, relative to the prefix or absolute.
foreach(var ORDEL_PY_DIR ORDEL_PY_LIBDIR)
  if(NOT IS_ABSOLUTE "${${var}}")
    set(${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
set(package "${ORDEL_PY_DIR}/ordel")
file(RELATIVE_PATH library_dir "${package}" "${ORDEL_PY_LIBDIR}")
if(library_dir STREQUAL "")
  set(library_dir ".")
endif()
set(target "$ENV{DESTDIR}${package}/_install_dir.py")
message(STATUS "Installing: ${target}")
file(WRITE "${target}"
  "# Written by cmake --install: the folder of libordelcore and libordelsig,\n"
  "# relative to this package's folder (or absolute).\n"
  "LIBRARY_DIR = \"${library_dir}\"\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${package}/_install_dir.py")
