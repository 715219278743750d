# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files. The package's
# modes must not depend on the umask of whoever built it, and CPack creates
# the staging directories under that umask. Directories and programs 0755,
# everything else 0644.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  endif()
  if(IS_DIRECTORY "${path}")
    set(mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  else()
    execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
    if(not_executable)
      set(mode "")
    else()
      set(mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()
  endif()
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${mode})
endforeach()

# Programs stripped of everything they do not need to run: CPack strips only
# what install(TARGETS) installs, not the renamed Windows executables, and
# leaves in ELF programs what Debian's own packages drop (as dh_strip does):
# the compilers' version strings and the .note section.
if(CPACK_PINGBASE_STRIP)
  foreach(path IN LISTS staged)
    if(NOT IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      file(READ "${path}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_PINGBASE_STRIP} --remove-section=.comment
                                --remove-section=.note "${path}" COMMAND_ERROR_IS_FATAL ANY)
      elseif(magic MATCHES "^4d5a")
        execute_process(COMMAND ${CPACK_PINGBASE_STRIP} "${path}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()
  endforeach()
endif()
