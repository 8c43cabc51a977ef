# Read by cpack for each package it builds (CPACK_PROJECT_CONFIG_FILE). A
# Debian package must name its maintainer, and carries a copyright file and
# a changelog in /usr/share/doc/<package>/; the changelog's entry is signed
# by the maintainer, so both come from the setting IFD_PACKAGE_MAINTAINER
# (or, for a single run, cpack -D CPACK_PACKAGE_CONTACT="Name <address>").

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
else()
  set(maintainer "${CPACK_PACKAGE_CONTACT}")
endif()
if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "The Debian package needs a maintainer, \"Name <address>\": "
                      "configure with -DIFD_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")

set(staging "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/debian-docs")
# Debian keeps them in /usr/share/doc, whatever the prefix of the programs.
set(docs "${staging}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${docs}")
file(COPY_FILE "${CPACK_IFD_COPYRIGHT}" "${docs}/copyright")
set(PROJECT_VERSION "${CPACK_IFD_VERSION}")
set(IFD_PACKAGE_MAINTAINER "${maintainer}")
set(IFD_RELEASE_DATE "${CPACK_IFD_RELEASE_DATE}")
configure_file("${CPACK_IFD_CHANGELOG_TEMPLATE}" "${staging}/changelog" @ONLY)
# As Debian ships it: compressed to the utmost, with no name or time kept.
execute_process(COMMAND "${CPACK_IFD_GZIP}" -9n -c "${staging}/changelog"
                OUTPUT_FILE "${docs}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()
file(REMOVE "${staging}/changelog")
file(CHMOD_RECURSE "${staging}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND CPACK_INSTALLED_DIRECTORIES "${staging}" ".")
