# Installation of the two programs and their manual pages, and the Debian
# package built from the same rules (cpack -G DEB in the build directory).

include(GNUInstallDirs)

install(TARGETS ifdprobe ifdflip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) also drops
# the compiler's notes in .comment, which serve no one at run time, as a
# distribution's own packaging does. This runs after the strip above.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program ifdprobe ifdflip)
        execute_process(
          COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
          RESULT_VARIABLE result)
        if(result)
          message(FATAL_ERROR \"objcopy failed on \${program}\")
        endif()
      endforeach()
    endif()")
endif()

# Manual pages are installed compressed, as a distribution ships them;
# -n keeps the name and time out of the gzip header so builds repeat.
find_program(IFD_GZIP gzip REQUIRED)
set(IFD_MAN_PAGES ifdprobe.1 ifdflip.1)
set(IFD_MAN_OUTPUTS)
foreach(page ${IFD_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "'${IFD_GZIP}' -9n -c '${source}' > '${output}'"
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND IFD_MAN_OUTPUTS ${output})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${IFD_MAN_OUTPUTS})
install(FILES ${IFD_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The schema of ifdprobe --json's reports, for whoever validates them, and
# the completion of both programs' options for bash, under each program's
# name, where bash-completion looks for it when the command is first typed.
install(FILES ${PROJECT_SOURCE_DIR}/docs/ifdprobe-report.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tiff-structure-tools)
foreach(program ifdprobe ifdflip)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/tiff-structure-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# Whoever builds the package names its maintainer; nothing is made up in
# its place, and cpack refuses to build a package without one.
set(IFD_PACKAGE_MAINTAINER "" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\" (needed by cpack only)")
# The date of the release's entry in the Debian changelog.
set(IFD_RELEASE_DATE "Sun, 13 Dec 2026 00:00:00 +0000")

# The Debian copyright file: the licence in LICENSE, in the machine-readable
# form that Debian's tools read. Its holders are those of the
# "Copyright (c)" line; its text is what follows that line, each line
# indented, empty ones written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line followed by the licence's text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" license_body "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tiff-structure-tools

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_body}
")

set(CPACK_PACKAGE_NAME tiff-structure-tools)
set(CPACK_PACKAGE_VENDOR "The ifdprobe and ifdflip authors")
if(IFD_PACKAGE_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${IFD_PACKAGE_MAINTAINER}")
endif()
# Read by cpack as it builds the package: it checks the maintainer and adds
# the copyright file and the changelog, which name it.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/package_files.cmake)
set(CPACK_IFD_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
set(CPACK_IFD_CHANGELOG_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in)
set(CPACK_IFD_RELEASE_DATE "${IFD_RELEASE_DATE}")
set(CPACK_IFD_GZIP ${IFD_GZIP})
set(CPACK_IFD_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the structure of TIFF files and convert their byte order")
set(CPACK_PACKAGE_DESCRIPTION
  "ifdprobe prints the header and every image file directory of a TIFF file,
entry by entry, and checks the first image against a baseline subset of TIFF.
ifdflip converts a TIFF file in place between little-endian and big-endian
byte order, all or nothing, without touching the image data.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs need, as dpkg-shlibdeps finds them; a
# fixed list where that tool (from dpkg-dev) is missing.
find_program(IFD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(IFD_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  # And the codecs' libraries, where ifdflip links them.
  get_target_property(flip_links tiff_flip LINK_LIBRARIES)
  get_property(codec_packages GLOBAL PROPERTY IFD_CODEC_PACKAGES)
  if("tiff_codec" IN_LIST flip_links AND codec_packages)
    list(JOIN codec_packages ", " codec_depends)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${codec_depends}")
  endif()
endif()
include(CPack)
