# SPDX-License-Identifier: MIT
# Run by cpack on the files it has staged for the Debian package: the manual pages go in
# compressed as Debian's policy asks (gzip -9n, so two builds make the same bytes), the
# licence is there as /usr/share/doc/hestra/copyright in Debian's machine-readable form, and
# the changelog of this version as /usr/share/doc/hestra/changelog.gz.
file(GLOB pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[0-9]/*.[0-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()

file(GLOB docs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/hestra")
if(NOT docs)
  message(FATAL_ERROR "no share/doc/hestra among the staged files")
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
file(WRITE "${docs}/copyright" "${copyright}")

# A native package's changelog; the date is this release's, so two builds make the same bytes.
string(CONCAT changelog
  "hestra (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Hestra's Tavern for Linux: the tavern visit for LORD and the door kit\n"
  "    beneath it, for callers on sockets (telnet or raw), ptys and serial\n"
  "    ports, with the sysop's mirror of the caller's screen.\n"
  "  * hestra-mknode writes a LORD node for trying the door without a BBS.\n"
  "\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  Wed, 23 Dec 2026 12:00:00 +0000\n")
file(WRITE "${docs}/changelog" "${changelog}")
execute_process(COMMAND gzip -9nf "${docs}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${docs}/changelog")
endif()
