# SPDX-License-Identifier: MIT
# Run by cpack on the files it has staged, a tree for each component's package. In each: the
# manual pages go in compressed as Debian's policy asks (gzip -9n, so two builds make the same
# bytes), a static library loses the sections a linker does not need but keeps its symbols,
# and the licence is there as /usr/share/doc/<package>/copyright in Debian's machine-readable
# form, with CHANGELOG.md's releases as /usr/share/doc/<package>/changelog.gz.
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
# on each entry's first line. The entries are CHANGELOG.md's releases, each a heading
# "## <version> (<yyyy-mm-dd>)" and its "- " items, the newest first and of this version;
# the date is the release's, so two builds make the same bytes.
file(READ "${CPACK_HESTRA_CHANGELOG}" markdown)
string(FIND "${markdown}" "\n## " at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG} has no release")
endif()
string(SUBSTRING "${markdown}" ${at} -1 rest)
set(changelog "")
set(newest "")
string(REPEAT "[^\n]" 81 longLine)
while(NOT rest STREQUAL "")
  string(SUBSTRING "${rest}" 1 -1 rest)
  string(FIND "${rest}" "\n## " next)
  if(next EQUAL -1)
    set(section "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${next} section)
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  if(NOT section MATCHES "^## ([0-9][0-9A-Za-z.+~-]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)\n")
    string(REGEX MATCH "^[^\n]*" heading "${section}")
    message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG}: \"${heading}\" is no \"## <version> (<date>)\"")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(date "${CMAKE_MATCH_2}")
  if(newest STREQUAL "")
    set(newest "${version}")
  endif()
  string(LENGTH "${CMAKE_MATCH_0}" skip)
  string(SUBSTRING "${section}" ${skip} -1 items)
  string(STRIP "${items}" items)
  # An item's first line "- text" and its next lines "  text" as Debian indents them.
  string(REPLACE "`" "" items "\n${items}")
  string(REPLACE "\n  " "\n    " items "${items}")
  string(REPLACE "\n- " "\n  * " items "${items}")
  string(REGEX REPLACE "\n(  \\* |    )[^\n]+" "" other "${items}")
  if(NOT other STREQUAL "")
    message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG}: ${version} holds more than items:${other}")
  endif()
  if(items MATCHES "${longLine}")
    message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG}: a line of ${version} is longer than Debian's 80")
  endif()
  string(SUBSTRING "${items}" 1 -1 items)
  execute_process(COMMAND date -u -R -d "${date} 12:00" OUTPUT_VARIABLE stamp
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG}: ${date} is no date")
  endif()
  if(NOT changelog STREQUAL "")
    string(APPEND changelog "\n")
  endif()
  string(APPEND changelog "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
    "${items}\n\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${stamp}\n")
endwhile()
if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_HESTRA_CHANGELOG}'s newest release is ${newest}, "
    "not this version, ${CPACK_PACKAGE_VERSION}")
endif()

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
