# The folders are the layers. Each layer library sees, as its include root, a
# folder of links to its own source folder and to the folders below it only,
# so an include that runs up the layers fails to build.
function(_launcher_scope target visibility)
  set(scope ${CMAKE_BINARY_DIR}/include-scopes/${target})
  file(REMOVE_RECURSE ${scope})
  file(MAKE_DIRECTORY ${scope})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "${target}: no folder '${folder}'")
    endif()
    # A folder inside another ("tools/publisher") keeps its path.
    get_filename_component(parent ${scope}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${scope}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility} ${scope})
  launcher_warnings(${target})
endfunction()

function(launcher_layer target)
  cmake_parse_arguments(L "" "" "SEES" ${ARGN})
  _launcher_scope(${target} PUBLIC ${L_SEES})
endfunction()

# The programs in tools/ stand beside the layers. Each sees its own folder
# and what it names; the scope is its own and does not pass to what links
# it, so a tool that links another names what it includes of it.
function(launcher_tool target)
  cmake_parse_arguments(L "" "" "SEES" ${ARGN})
  _launcher_scope(${target} PRIVATE ${L_SEES})
endfunction()
