# Writes the session bus's service file for the program at QB_PROGRAM into QB_DBUS_SERVICES_DIR, so
# that a call to com.zellmoor.Quenbrook starts the program when it does not run. The program is told
# with --bus-launch that the bus started it, and starts in the background.
# The bus reads the Exec line in two steps: first as a key file value, where a backslash starts one of
# the escapes \s \t \n \r \\ (any other makes the bus ignore the whole file), then it splits the line
# as a shell would, without running one. So a path with reserved characters is quoted as a shell word,
# with its backslashes, quotes, dollars and backquotes escaped, and then every backslash of that word is
# doubled and a line break written as \n, for the key file.
if(QB_PROGRAM MATCHES "[^A-Za-z0-9_./+,:@=-]")
  string(REGEX REPLACE "([\\\\\"$`])" "\\\\\\1" escaped "${QB_PROGRAM}")
  set(escaped "\"${escaped}\"")
  string(REPLACE "\\" "\\\\" escaped "${escaped}")
  string(REPLACE "\n" "\\n" escaped "${escaped}")
  string(REPLACE "\r" "\\r" escaped "${escaped}")
  set(QB_DBUS_EXEC "${escaped}")
else()
  set(QB_DBUS_EXEC "${QB_PROGRAM}")
endif()
message(STATUS "Installing: ${QB_DBUS_SERVICES_DIR}/com.zellmoor.Quenbrook.service")
configure_file("${CMAKE_CURRENT_LIST_DIR}/com.zellmoor.Quenbrook.service.in"
               "${QB_DBUS_SERVICES_DIR}/com.zellmoor.Quenbrook.service" @ONLY)
