# Writes the desktop entry for the program at QB_PROGRAM into QB_APPLICATIONS_DIR.
# The Exec value is the bare path whenever the path allows it: xdg-open's generic mode splits the
# line on spaces and keeps quotes as part of the name, so only a path with reserved characters is
# quoted (the form GIO and the desktop environments read).
if(QB_PROGRAM MATCHES "[^A-Za-z0-9_./+,:@=-]")
  string(REPLACE "\\" "\\\\" escaped "${QB_PROGRAM}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(REPLACE "`" "\\`" escaped "${escaped}")
  string(REPLACE "$" "\\$" escaped "${escaped}")
  set(QB_DESKTOP_EXEC "\"${escaped}\"")
else()
  set(QB_DESKTOP_EXEC "${QB_PROGRAM}")
endif()
# A literal percent sign is written twice in an Exec line.
string(REPLACE "%" "%%" QB_DESKTOP_EXEC "${QB_DESKTOP_EXEC}")
message(STATUS "Installing: ${QB_APPLICATIONS_DIR}/com.zellmoor.Quenbrook.desktop")
configure_file("${CMAKE_CURRENT_LIST_DIR}/com.zellmoor.Quenbrook.desktop.in"
               "${QB_APPLICATIONS_DIR}/com.zellmoor.Quenbrook.desktop" @ONLY)
# The scheme handlers take effect once the applications folder's cache lists them; a DESTDIR install
# (a package being built) ships no generated cache: the package manager makes it on the target.
find_program(QB_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(QB_UPDATE_DESKTOP_DATABASE AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND ${QB_UPDATE_DESKTOP_DATABASE} ${QB_APPLICATIONS_DIR})
endif()
