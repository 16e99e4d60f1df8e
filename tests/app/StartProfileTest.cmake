# A build leaves the program's start profile as the user edited it, and makes
# it from the shipped one where it is missing. Builds the profile's target of
# the build folder twice; the profile found there is put back at the end.
# Usage (ctest): cmake -DBUILD_DIR=build -DPROFILE=build/app/default.xml
#                      -DSHIPPED=resources/default.xml -P StartProfileTest.cmake
set(aside "${PROFILE}.aside")
if(EXISTS "${PROFILE}")
  file(RENAME "${PROFILE}" "${aside}")
endif()
set(failures "")

function(build_profile)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target folioforge_profile
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    set(failures "${failures}\nthe build failed: ${output}" PARENT_SCOPE)
  endif()
endfunction()

file(READ "${SHIPPED}" shipped)
# An edited profile, as the README tells users to make one: a build keeps it.
string(REPLACE "<PageRowCount>1</PageRowCount>" "<PageRowCount>2</PageRowCount>" edited "${shipped}")
if(edited STREQUAL shipped)
  set(failures "${failures}\nthe shipped profile has no PageRowCount of 1 to edit")
endif()
file(WRITE "${PROFILE}" "${edited}")
build_profile()
file(READ "${PROFILE}" after)
if(NOT after STREQUAL edited)
  set(failures "${failures}\na build replaced the edited profile ${PROFILE}")
endif()
# None there: a build makes it from the shipped one.
file(REMOVE "${PROFILE}")
build_profile()
if(NOT EXISTS "${PROFILE}")
  set(failures "${failures}\na build made no profile ${PROFILE}")
else()
  file(READ "${PROFILE}" made)
  if(NOT made STREQUAL shipped)
    set(failures "${failures}\nthe profile a build made is not the shipped one")
  endif()
endif()

file(REMOVE "${PROFILE}")
if(EXISTS "${aside}")
  file(RENAME "${aside}" "${PROFILE}")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
