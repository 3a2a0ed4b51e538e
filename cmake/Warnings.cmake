# One warning set for every target of ours; system headers stay quiet.
function(launcher_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wundef
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
  if(LAUNCHER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
