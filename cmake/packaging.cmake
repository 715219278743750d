# What gets installed and how it is packaged: a Debian package (cpack -G DEB)
# on Linux, a zip (cpack -G ZIP) from the mingw-w64 cross build.
include(GNUInstallDirs)

# The programs, each with its man page docs/PROGRAM.1. One not built yet, or
# without its page yet, is left out until it is.
set(PINGBASE_PROGRAMS pingbase pingbase-settings pingbase-probe)

# A recipe for a monitoring agent as SOURCE:TARGET (below packaging/, and
# below the recipes folder it is installed in): sets recipe_source,
# recipe_target, and the target's recipe_folder and recipe_name.
macro(pingbase_split_recipe recipe)
  string(REPLACE ":" ";" recipe_pair ${recipe})
  list(GET recipe_pair 0 recipe_source)
  list(GET recipe_pair 1 recipe_target)
  get_filename_component(recipe_folder ${recipe_target} DIRECTORY)
  get_filename_component(recipe_name ${recipe_target} NAME)
endmacro()

set(pingbase_installed "")
foreach(program IN LISTS PINGBASE_PROGRAMS)
  if(TARGET ${program})
    list(APPEND pingbase_installed ${program})
  endif()
endforeach()

# Directories 0755 whatever the umask of the build (files get 0644, programs
# 0755 from install() itself).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# CPack makes its staging folders under the umask and strips only what
# install(TARGETS) installs; both put right before packing.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staging_modes.cmake)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the pingbase maintainers")
set(PINGBASE_MAINTAINER "pingbase maintainers <maintainers@pingbase.example.org>" CACHE STRING
    "Maintainer of the packages, NAME <ADDRESS>")
set(CPACK_PACKAGE_CONTACT ${PINGBASE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check that a database answers with stored ODBC settings")
set(CPACK_PACKAGE_DESCRIPTION
  "pingbase reads the data source name, user and password stored encrypted
in the product's settings file, opens an ODBC connection, counts the rows
of the client table with one fixed statement and ends with an exit status
a monitoring script can branch on. It changes neither the file nor the
database.

pingbase-settings writes, encrypts, decrypts and explains such settings
files, taking secrets only from standard input. pingbase-probe makes the
same check for monitoring systems, container health checks and start-up
scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PINGBASE_STRIP ${CMAKE_STRIP})
set(CPACK_SOURCE_GENERATOR "")

# The alert rules in windows_exporter's names, made from the node_exporter
# form at build time so that the two cannot drift; the zip ships them, the
# tests check them with promtool.
set(pingbase_windows_rules ${PROJECT_BINARY_DIR}/packaging/pingbase.windows.rules.yml)
add_custom_command(OUTPUT ${pingbase_windows_rules}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/prometheus/pingbase.rules.yml
          -DOUT=${pingbase_windows_rules} -P ${CMAKE_CURRENT_LIST_DIR}/windows_rules.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/prometheus/pingbase.rules.yml ${CMAKE_CURRENT_LIST_DIR}/windows_rules.cmake
  VERBATIM)
add_custom_target(pingbase_windows_rules ALL DEPENDS ${pingbase_windows_rules})

if(WIN32)
  # The zip is unpacked beside the settings file: the executables at its top,
  # named as Windows users know them.
  set(pingbase_exe_names "")
  foreach(program IN LISTS pingbase_installed)
    string(TOUPPER "${program}.exe" exe)
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION . RENAME ${exe})
    string(APPEND pingbase_exe_names "  ${exe}\n")
  endforeach()
  # The zip of each width; its README.txt names the width and the other zip.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(pingbase_windows_bits 64)
    set(pingbase_windows_other_bits 32)
  else()
    set(pingbase_windows_bits 32)
    set(pingbase_windows_other_bits 64)
  endif()
  # Filled in first, then every line end made CR LF (configure_file leaves
  # the line ends inside a substituted value as they are).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in
    ${PROJECT_BINARY_DIR}/packaging/README.lf.txt @ONLY)
  configure_file(${PROJECT_BINARY_DIR}/packaging/README.lf.txt
    ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
  install(FILES ${pingbase_windows_rules} DESTINATION recipes/windows_exporter RENAME pingbase.rules.yml)

  # Recipes for the monitoring agents of Windows shops, a folder of the zip
  # each (SOURCE:TARGET below packaging/ and recipes/), with CR LF line ends;
  # the scheduled task's XML in UTF-16 with its byte order mark, as Task
  # Scheduler writes its own.
  set(pingbase_recipes
    windows/zabbix_agentd.conf:zabbix/pingbase-probe.conf
    windows/nsclient.ini:nsclient/nsclient.ini
    windows/telegraf.conf:telegraf/pingbase.conf
    windows/checkmk.cmd:checkmk/pingbase.cmd
    windows/prtg.cmd:prtg/pingbase.cmd
    icinga2/pingbase-probe.conf:icinga2/pingbase-probe.conf
    windows/icinga2-windows.conf:icinga2/pingbase-probe-windows.conf
    windows/pingbase-textfile.xml:windows_exporter/pingbase-textfile.xml)
  foreach(recipe IN LISTS pingbase_recipes)
    pingbase_split_recipe(${recipe})
    set(in ${PROJECT_SOURCE_DIR}/packaging/${recipe_source})
    set(out ${PROJECT_BINARY_DIR}/recipes/${recipe_target})
    if(recipe_target MATCHES "[.]xml$")
      configure_file(${in} ${PROJECT_BINARY_DIR}/packaging/${recipe_target} @ONLY NEWLINE_STYLE CRLF)
      find_program(PINGBASE_ICONV iconv REQUIRED)
      file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/recipes/${recipe_folder})
      # glibc's UTF-16 is little-endian on the x86 build hosts, with the mark.
      execute_process(COMMAND ${PINGBASE_ICONV} -f UTF-8 -t UTF-16
        INPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${recipe_target} OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
    else()
      configure_file(${in} ${out} @ONLY NEWLINE_STYLE CRLF)
    endif()
    install(FILES ${out} DESTINATION recipes/${recipe_folder})
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win${pingbase_windows_bits})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
  install(TARGETS ${pingbase_installed} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Man pages and documents gzipped at build time as Debian wants them.
  include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
  set(pingbase_docs ${PROJECT_BINARY_DIR}/packaging)
  pingbase_debian_copyright(${pingbase_docs}/copyright)
  pingbase_debian_changelog(${pingbase_docs}/changelog.Debian "${PINGBASE_MAINTAINER}")
  set(pingbase_gz_in "")
  foreach(program IN LISTS pingbase_installed)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.1)
      list(APPEND pingbase_gz_in ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    endif()
  endforeach()
  list(APPEND pingbase_gz_in ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${pingbase_docs}/changelog.Debian)
  # The README's monitoring part, the probe's section, as a document of its own.
  add_custom_command(OUTPUT ${pingbase_docs}/monitoring.md
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${pingbase_docs}/monitoring.md
            "-DSECTION=## pingbase-probe" -P ${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake
    COMMENT "monitoring.md from README.md" VERBATIM)
  list(APPEND pingbase_gz_in ${pingbase_docs}/monitoring.md)
  set(pingbase_gz_out "")
  foreach(in IN LISTS pingbase_gz_in)
    get_filename_component(name ${in} NAME)
    if(name STREQUAL "CHANGELOG.md")
      set(name changelog)   # Debian's name for the upstream changelog
    endif()
    add_custom_command(OUTPUT ${pingbase_docs}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${pingbase_docs}/${name}.gz
              -P ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
      DEPENDS ${in} ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
      COMMENT "gzip -9n ${name}" VERBATIM)
    list(APPEND pingbase_gz_out ${pingbase_docs}/${name}.gz)
    if(name MATCHES "\\.1$")
      install(FILES ${pingbase_docs}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${pingbase_docs}/${name}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
  endforeach()
  add_custom_target(pingbase_docs ALL DEPENDS ${pingbase_gz_out})
  install(FILES ${pingbase_docs}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})

  # For the probe's consumers, at the paths the Debian package has: the
  # files name /usr/bin/pingbase-probe and Debian's textfile folder. The
  # units are installed, never enabled: an instance per settings file is the
  # administrator's choice.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icinga2/pingbase-probe.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pingbase/icinga2)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/pingbase.rules.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pingbase/prometheus)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zabbix/pingbase-probe.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pingbase/zabbix)
  # The Linux forms of the zip's recipes, to copy from (monitoring.md says
  # where each goes); the agents' files above are used where they are.
  foreach(recipe linux/checkmk.sh:checkmk/pingbase linux/prtg.sh:prtg/pingbase.sh
                 linux/telegraf.conf:telegraf/pingbase.conf linux/nrpe.cfg:nrpe/pingbase.cfg)
    pingbase_split_recipe(${recipe})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${recipe_source}
      DESTINATION ${CMAKE_INSTALL_DOCDIR}/recipes/${recipe_folder} RENAME ${recipe_name})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/pingbase-probe-textfile@.service
                ${PROJECT_SOURCE_DIR}/packaging/systemd/pingbase-probe-textfile@.timer
    DESTINATION lib/systemd/system)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PINGBASE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # libodbc2 and the C++ runtime as the linked libraries ask for them; the
  # configuration library, loaded only when a lookup is made, by Debian's
  # name for the package of its SONAME (libodbcinst.so.2: libodbcinst2).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(REGEX REPLACE "^(.+)\\.so\\.([0-9]+)$" "\\1\\2" odbcinst_package "${PINGBASE_ODBCINST_SONAME}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${odbcinst_package})
endif()

include(CPack)
