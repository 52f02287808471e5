# What an installation holds, and the Debian package made from it:
#   bin/                      the task's programs
#   libexec/kelmo-task/       judge-launch, which judge starts in its sandbox
#   share/kelmo-task/         the bundled task: task.yaml, tests/, samples/
#   share/man/man1/           a page for every program
#   share/doc/kelmo-task/     README, the manual (docs/*.md), copyright, changelog
#   share/lintian/overrides/  why the programs are static
# judge finds all of them relative to its own place, from the same variables
# and the same list of programs, installed_programs (judge/build_config.h.in,
# judge/layout.cc).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package_name})

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS judge-launch RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${package_name})
install(FILES task/task.yaml DESTINATION ${CMAKE_INSTALL_DATADIR}/${package_name})
install(DIRECTORY task/tests task/samples DESTINATION ${CMAKE_INSTALL_DATADIR}/${package_name})

# Man pages, written once in Markdown beside each program and made into
# pages by pandoc, compressed as Debian wants them; the three adapters share
# one page, which the adapters' names link to.
find_program(PANDOC pandoc REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man-pages)
set(man_sources kelmo/kelmo.1.md checker/checker.1.md validate-input/validate-input.1.md
  generate-input/generate-input.1.md
  judge/judge.1.md adapters/checker-adapters.1.md)
foreach(source ${man_sources})
  get_filename_component(name ${source} NAME_WLE)
  string(REGEX REPLACE "\\.1$" "" title ${name})
  string(TOUPPER ${title} title)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man-pages/${name}
    COMMAND ${PANDOC} --standalone --from markdown-smart --to man
            --metadata title=${title} --metadata section=1
            --metadata "footer=${package_name} ${PROJECT_VERSION}"
            --metadata "header=${package_name} manual"
            --output ${PROJECT_BINARY_DIR}/man-pages/${name} ${PROJECT_SOURCE_DIR}/${source}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/man-pages/${name})
endforeach()
# gzip FILE into OUTPUT, the Debian way: best compression, no name or time.
function(compressed file output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${file})
endfunction()
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  compressed(${page} ${PROJECT_BINARY_DIR}/man/${name}.gz)
  list(APPEND compressed_pages ${PROJECT_BINARY_DIR}/man/${name}.gz)
endforeach()
foreach(link checker-icpc checker-testlib checker-cms)
  # A symbolic link, which man -l follows from the build tree as well as
  # from the installed manual (a .so request names a path in a manual's
  # man1/ folder, which the build tree has not).
  set(page ${PROJECT_BINARY_DIR}/man/${link}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${page}
    COMMAND ${CMAKE_COMMAND} -E create_symlink checker-adapters.1.gz ${page}
    DEPENDS ${PROJECT_BINARY_DIR}/man/checker-adapters.1.gz)
  list(APPEND compressed_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documents Debian asks of every package.
compressed(${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES README.md debian/copyright DESTINATION ${doc_dir})
# The manual behind the README: every docs/*.md.
file(GLOB manual CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${manual} DESTINATION ${doc_dir})
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${doc_dir})
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ${package_name})

# cpack -G DEB in the build folder (or ./run deb): one package.
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tile-count contest task: reference solution, checker, judge")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The program pair of one programming-contest task, how many square tiles
 cover the side faces of a box: kelmo, the reference solution, and checker,
 its output checker, with adapters for DOMjudge and Kattis, testlib-based
 systems and CMS, an input validator, and judge, which judges solutions on
 the bundled tests as a contest system does, in parallel and in a
 bubblewrap sandbox.")
set(TASK_MAINTAINER "kelmo-task maintainers <maintainers@users.noreply.github.com>"
  CACHE STRING "The Debian package's Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TASK_MAINTAINER}")
set(CPACK_PACKAGE_CONTACT "${TASK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bubblewrap)
# judge compiles C, C++ and Python sources (judge/languages.cc) with these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gcc, g++, python3")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/kelmo-task/kelmo-task")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
