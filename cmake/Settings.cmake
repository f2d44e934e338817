# Product settings supplied when the product is built. They are written to a
# generated header in the build tree and never appear as literals in the source.
set(TARNVIK_GOOGLE_CLIENT_ID "" CACHE STRING "Built-in desktop OAuth client id (fallback for GOOGLE_CLIENT_ID_DESKTOP)")
set(TARNVIK_GOOGLE_CLIENT_SECRET "" CACHE STRING "Built-in desktop OAuth client secret (fallback for GOOGLE_CLIENT_SECRET_DESKTOP)")
mark_as_advanced(TARNVIK_GOOGLE_CLIENT_SECRET)
# The password of every backup text. Installations restore one another's
# backups only when built with the same value.
set(TARNVIK_BACKUP_PASSWORD "" CACHE STRING "Password of backup texts (same value on every installation that shares backups)")
mark_as_advanced(TARNVIK_BACKUP_PASSWORD)
if(TARNVIK_BACKUP_PASSWORD STREQUAL "" AND NOT "$ENV{TARNVIK_BACKUP_PASSWORD}" STREQUAL "")
  set(TARNVIK_BACKUP_PASSWORD "$ENV{TARNVIK_BACKUP_PASSWORD}" CACHE STRING "" FORCE)
endif()
if(TARNVIK_BACKUP_PASSWORD STREQUAL "")
  message(FATAL_ERROR "TARNVIK_BACKUP_PASSWORD is not set: configure with "
    "-DTARNVIK_BACKUP_PASSWORD=<value> (or set it in the environment). It is the password of every backup text; any value "
    "will do for a development build, while a released build needs the product's value so "
    "that it can restore the backups made by earlier releases.")
endif()

# The maker's web service (a DNS name). The back end admits requests only to
# it and to "www." + it; the interface's About page is derived from it, so the
# two can never disagree. Empty: no web service is configured.
set(TARNVIK_WEB_SERVICE_HOST "$ENV{TARNVIK_WEB_SERVICE_HOST}" CACHE STRING "Host name of the maker's web service")

set(TARNVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TARNVIK_GENERATED_DIR}/tarnvik)

# Escape a value for a C++ string literal.
function(tarnvik_cxx_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

tarnvik_cxx_string(TARNVIK_GOOGLE_CLIENT_ID_ESC "${TARNVIK_GOOGLE_CLIENT_ID}")
tarnvik_cxx_string(TARNVIK_GOOGLE_CLIENT_SECRET_ESC "${TARNVIK_GOOGLE_CLIENT_SECRET}")
tarnvik_cxx_string(TARNVIK_BACKUP_PASSWORD_ESC "${TARNVIK_BACKUP_PASSWORD}")
tarnvik_cxx_string(TARNVIK_WEB_SERVICE_HOST_ESC "${TARNVIK_WEB_SERVICE_HOST}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
  ${TARNVIK_GENERATED_DIR}/tarnvik/build_settings.hpp @ONLY)
