# Header-only libraries from the build machine's packages (libcli11-dev,
# nlohmann-json3-dev). The host's include folder cannot be searched by the
# mingw cross compiler (its C headers would shadow mingw's), so the one
# library's folder is copied into the build tree and used from there.
function(pingbase_header_only target header)
  find_path(${target}_ROOT ${header} NO_CMAKE_FIND_ROOT_PATH PATHS /usr/include)
  if(NOT ${target}_ROOT)
    message(FATAL_ERROR "${header} not found: bash scripts/deps.sh native")
  endif()
  get_filename_component(top ${header} DIRECTORY)
  set(copy ${CMAKE_BINARY_DIR}/header-only/${target})
  file(COPY ${${target}_ROOT}/${top} DESTINATION ${copy})
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${copy})
endfunction()
