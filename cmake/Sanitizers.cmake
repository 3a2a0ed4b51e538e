# LAUNCHER_SANITIZE=address,undefined or =thread applies to every target.
if(LAUNCHER_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${LAUNCHER_SANITIZE}")
  foreach(_s IN LISTS _sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${_s}'")
    endif()
  endforeach()
  string(REPLACE ";" "," _flag "${_sanitizers}")
  add_compile_options(-fsanitize=${_flag} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_flag})
endif()

# Fuzz builds instrument every library for coverage; the targets add the driver.
if(LAUNCHER_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
