# The folders are the layers. Each layer library sees, as its include root, a
# folder of links to its own source folder and to the folders below it only,
# so an include that runs up the layers fails to build.
function(launcher_layer target)
  cmake_parse_arguments(L "" "" "SEES" ${ARGN})
  set(scope ${CMAKE_BINARY_DIR}/include-scopes/${target})
  file(REMOVE_RECURSE ${scope})
  file(MAKE_DIRECTORY ${scope})
  foreach(folder IN LISTS L_SEES)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "launcher_layer(${target}): no folder '${folder}'")
    endif()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${scope}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${scope})
  launcher_warnings(${target})
endfunction()
