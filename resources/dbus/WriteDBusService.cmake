# Writes the session bus's service file for the program at QB_PROGRAM into QB_DBUS_SERVICES_DIR, so
# that a call to com.zellmoor.Quenbrook starts the program when it does not run.
# The bus splits the Exec line as a shell would, without running one: a path with reserved characters
# is quoted and its backslashes and quotes escaped.
if(QB_PROGRAM MATCHES "[^A-Za-z0-9_./+,:@=-]")
  string(REPLACE "\\" "\\\\" escaped "${QB_PROGRAM}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(QB_DBUS_EXEC "\"${escaped}\"")
else()
  set(QB_DBUS_EXEC "${QB_PROGRAM}")
endif()
message(STATUS "Installing: ${QB_DBUS_SERVICES_DIR}/com.zellmoor.Quenbrook.service")
configure_file("${CMAKE_CURRENT_LIST_DIR}/com.zellmoor.Quenbrook.service.in"
               "${QB_DBUS_SERVICES_DIR}/com.zellmoor.Quenbrook.service" @ONLY)
