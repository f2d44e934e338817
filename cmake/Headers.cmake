# Each library sees the headers of its own folder of src/ and, through its
# links, those of the targets it links: src/<folder> is reached only as
# <build>/headers/<folder>/<folder>, a link, never through src/ itself. So a
# target that includes a header of a target it does not link fails to build.
function(tarnvik_headers target)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${rel}")
  set(root ${CMAKE_BINARY_DIR}/headers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
