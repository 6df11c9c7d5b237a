# The directories an install creates, 0755 under any umask. CMake 3.25
# creates them with mkdir and the mode of CMAKE_INSTALL_DEFAULT_DIRECTORY_
# PERMISSIONS, which the umask of the user narrows (077 gives 0700), so the
# install gives them that mode itself once its files are in.
#
# The install script includes this file twice (install(SCRIPT)): with
# install_directories_step "note", before the first file, it notes which of
# the directories in install_directories (relative to the prefix) and their
# parents do not exist yet; with "open", after the last, it gives exactly
# those the default mode. Directories that existed before (/usr/local/bin)
# keep theirs. A staged install (DESTDIR, as CPack makes the package's tree,
# creating the prefix itself first) owns every directory below DESTDIR.
string(REGEX REPLACE "/+$" "" install_stage "$ENV{DESTDIR}")
if(install_directories_step STREQUAL "note")
  set(install_new_directories "")
  foreach(directory IN LISTS install_directories)
    cmake_path(ABSOLUTE_PATH directory BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
               OUTPUT_VARIABLE path)
    set(path "${install_stage}${path}")
    set(walking ON)
    while(walking)
      set(at -1)
      if(NOT install_stage STREQUAL "")
        string(FIND "${path}" "${install_stage}/" at)
      endif()
      if(EXISTS "${path}" AND NOT at EQUAL 0)
        set(walking OFF)
      else()
        list(APPEND install_new_directories "${path}")
        cmake_path(GET path PARENT_PATH path)
      endif()
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES install_new_directories)
elseif(install_new_directories)
  file(CHMOD ${install_new_directories}
       DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
endif()
