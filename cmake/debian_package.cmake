# SPDX-License-Identifier: MIT
# Run by cpack on the files it has staged, a tree for each component's package. In each: the
# manual pages go in compressed as Debian's policy asks (gzip -9n, so two builds make the same
# bytes), a static library loses the sections a linker does not need but keeps its symbols,
# and the licence is there as /usr/share/doc/<package>/copyright in Debian's machine-readable
# form, with the changelog of this version as /usr/share/doc/<package>/changelog.gz.
if(NOT CPACK_DEB_COMPONENT_INSTALL OR NOT CPACK_COMPONENTS_ALL)
  message(FATAL_ERROR "debian_package.cmake expects a Debian package for each component")
endif()
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(prefix STREQUAL "")
  set(prefix /usr)
endif()
set(strip "${CPACK_HESTRA_STRIP}")
if(strip STREQUAL "")
  set(strip strip)
endif()

file(READ "${CPACK_RESOURCE_FILE_LICENSE}" licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" notice "${licence}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${notice}")
string(FIND "${licence}" "Permission is hereby granted" at)
if(holder STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "${CPACK_RESOURCE_FILE_LICENSE} is not the MIT licence this expects")
endif()
string(SUBSTRING "${licence}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
string(CONCAT copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${terms}\n")

# A native package's changelog, the same in both packages: they come from one source, named
# on its first line. The date is this release's, so two builds make the same bytes.
string(CONCAT changelog
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Hestra's Tavern for Linux: the tavern visit for LORD and the door kit\n"
  "    beneath it, for callers on sockets (telnet or raw), ptys and serial\n"
  "    ports, with the sysop's mirror of the caller's screen.\n"
  "  * hestra-mknode writes a LORD node for trying the door without a BBS.\n"
  "  * libhestra-kit-dev: the door kit as a static library, with its headers,\n"
  "    pkg-config and CMake files, hestra-kit(3) and two example IGMs.\n"
  "\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  Wed, 23 Dec 2026 12:00:00 +0000\n")

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${prefix}")
  if(package STREQUAL "" OR NOT IS_DIRECTORY "${tree}")
    message(FATAL_ERROR "no package name or no staged files for the component ${component}")
  endif()

  file(GLOB pages "${tree}/share/man/man[0-9]/*.[0-9]")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip could not compress ${page}")
    endif()
  endforeach()

  # What dh_strip does to a static library: the symbol table stays, for linking against it.
  file(GLOB_RECURSE archives "${tree}/*.a")
  foreach(archive IN LISTS archives)
    execute_process(COMMAND "${strip}" --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives "${archive}"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${strip} could not strip ${archive}")
    endif()
  endforeach()

  set(docs "${tree}/share/doc/${package}")
  file(MAKE_DIRECTORY "${docs}")
  file(WRITE "${docs}/copyright" "${copyright}")
  file(WRITE "${docs}/changelog" "${changelog}")
  execute_process(COMMAND gzip -9nf "${docs}/changelog" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${docs}/changelog")
  endif()
endforeach()
