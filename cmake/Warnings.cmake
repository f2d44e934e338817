# Strict warnings for our own targets; third-party headers come in as SYSTEM.
# The test command builds with TARNVIK_WERROR=ON, so a warning fails CI.
option(TARNVIK_WERROR "Treat compiler warnings as errors" OFF)

function(tarnvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(TARNVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
