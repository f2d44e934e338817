# Product settings supplied when the product is built. They are written to a
# generated header in the build tree and never appear as literals in the source.
set(TARNVIK_GOOGLE_CLIENT_ID "" CACHE STRING "Built-in desktop OAuth client id (fallback for GOOGLE_CLIENT_ID_DESKTOP)")
set(TARNVIK_GOOGLE_CLIENT_SECRET "" CACHE STRING "Built-in desktop OAuth client secret (fallback for GOOGLE_CLIENT_SECRET_DESKTOP)")
mark_as_advanced(TARNVIK_GOOGLE_CLIENT_SECRET)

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
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
  ${TARNVIK_GENERATED_DIR}/tarnvik/build_settings.hpp @ONLY)
