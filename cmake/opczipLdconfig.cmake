# Runs at install time, after the library is in place. An install into a system prefix refreshes
# the loader's cache, so that programs linked against the library start without an rpath or
# LD_LIBRARY_PATH. Left alone: a staged install (DESTDIR), whose files are not yet where the
# loader looks and whose package runs ldconfig when it is installed; a prefix of one's own, which
# the loader does not search anyway; and a user other than root, who may not write the cache.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT user_id STREQUAL "0")
  return()
endif()
find_program(opczip_ldconfig ldconfig PATHS /sbin /usr/sbin NO_CACHE)
if(NOT opczip_ldconfig)
  message(FATAL_ERROR "ldconfig not found: the library is installed, but the loader's cache is not refreshed")
endif()
execute_process(COMMAND ${opczip_ldconfig} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldconfig failed (${result}): the library is installed, but the loader's cache is not refreshed")
endif()
