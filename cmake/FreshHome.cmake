# cmake -DDIR=... -P FreshHome.cmake: an empty home for one test program
# (see ravlin_fresh_home in Ravlin.cmake). The catalog directory is left
# absent, as on a new account.
if(NOT DIR)
  message(FATAL_ERROR "FreshHome.cmake needs -DDIR=...")
endif()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/home ${DIR}/data)
