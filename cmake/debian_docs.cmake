# The Debian package's documents, written at configure time from the tree's
# own LICENSE and CHANGELOG.md, so that neither is kept twice.

# copyright in the machine-readable format (DEP-5), the license text from LICENSE.
function(pingbase_debian_copyright out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license)
  list(GET license 2 notice)   # "Copyright (c) YEAR HOLDER"
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${notice}")
  set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND text "Upstream-Name: ${PROJECT_NAME}\n\n")
  string(APPEND text "Files: *\nCopyright: ${holder}\nLicense: Expat\n")
  # The MIT text is Debian's Expat license; its body follows the short name,
  # each line indented, an empty line written as " .".
  list(SUBLIST license 4 -1 body)
  foreach(line IN LISTS body)
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()

# changelog.Debian: one entry per release of CHANGELOG.md, its items as the
# entry's items, Debian revision 1.
function(pingbase_debian_changelog out maintainer)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md lines)
  set(text "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[([0-9.]+)\\] - ([0-9-]+)$")
      set(version ${CMAKE_MATCH_1})
      execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00"
        OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND text "${trailer}${PROJECT_NAME} (${version}-1) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${date}\n\n")
    elseif(line MATCHES "^## ")
      # [Unreleased] and anything else that is not a release
      set(version "")
    elseif(version AND line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(version AND line MATCHES "^  +(.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(WRITE ${out} "${text}${trailer}")
endfunction()
