# Puts the shipped start profile beside the program where there is none. A
# profile already there is left as it is: it is the file users edit to change
# the settings, and a build must not undo their edits.
# Usage: cmake -DSHIPPED=resources/default.xml -DPROFILE=build/app/default.xml -P ProvideStartProfile.cmake
if(NOT EXISTS "${PROFILE}")
  file(COPY_FILE "${SHIPPED}" "${PROFILE}")
endif()
