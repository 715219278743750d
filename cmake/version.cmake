# The one version of the programs and the packages: project(pingbase VERSION ...).
# A program that prints it links pingbase_version and includes "version.h".
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/generated/version.h @ONLY)
add_library(pingbase_version INTERFACE)
target_include_directories(pingbase_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The changelog's newest release must be this version, so that no package
# goes out under a version the changelog does not describe.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md PINGBASE_RELEASES
  REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT PINGBASE_RELEASES)
  message(FATAL_ERROR "CHANGELOG.md has no release section \"## [x.y.z] - YYYY-MM-DD\"")
endif()
list(GET PINGBASE_RELEASES 0 PINGBASE_NEWEST_RELEASE)
string(REGEX MATCH "\\[([^]]+)\\] - (.+)$" _ "${PINGBASE_NEWEST_RELEASE}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${CMAKE_MATCH_1}, the project's version "
    "${PROJECT_VERSION}: add a section for ${PROJECT_VERSION}")
endif()
set(PINGBASE_RELEASE_DATE ${CMAKE_MATCH_2})
