# Sanitizer builds (TORVEK_SANITIZE=address,undefined or thread): every
# target is compiled and linked with the sanitizers, and every program is
# linked with the run-time defaults of cmake/sanitizer_defaults.cpp: reports
# go to files under <build>/sanitizer-reports, which scripts/sanitize
# checks after the tests.
if(NOT TORVEK_SANITIZE)
  return()
endif()

if(TORVEK_SANITIZE STREQUAL "address,undefined")
  # Without the dynamic-type check (vptr): the instrumented copies of
  # libstdc++'s shared_ptr release that every program exports are also called
  # by JavaScriptCore for its own objects, whose types the check cannot see,
  # and it ends the program there on objects that are sound.
  set(TORVEK_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined)
  # g++ 12 reports members of std::function inside std::regex as maybe used
  # uninitialized once AddressSanitizer instruments them at -O1: a false alarm
  # that would fail the warnings-as-errors build. The plain build keeps the
  # warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(TORVEK_SANITIZE STREQUAL "thread")
  set(TORVEK_SANITIZER_FLAGS -fsanitize=thread)
else()
  message(FATAL_ERROR "TORVEK_SANITIZE: \"${TORVEK_SANITIZE}\" is neither address,undefined nor thread")
endif()
add_compile_options(${TORVEK_SANITIZER_FLAGS})
add_link_options(${TORVEK_SANITIZER_FLAGS})

set(TORVEK_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
file(MAKE_DIRECTORY ${TORVEK_SANITIZER_REPORTS})

# Two variants: with leak detection, and without it for the programs that
# run GTK and WebKit (marked with the target property TORVEK_GTK_PROGRAM).
foreach(variant leaks no_leaks)
  add_library(torvek_sanitizer_${variant} OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp)
  target_compile_definitions(torvek_sanitizer_${variant} PRIVATE
    TORVEK_SANITIZER_LOG="${TORVEK_SANITIZER_REPORTS}/report"
    TORVEK_SANITIZER_LEAKS=$<IF:$<STREQUAL:${variant},leaks>,1,0>)
endforeach()

# Links the defaults into every program defined in `dir` and below it.
function(torvek_link_sanitizer_defaults dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(gtk ${target} TORVEK_GTK_PROGRAM)
    if(gtk)
      target_link_libraries(${target} PRIVATE torvek_sanitizer_no_leaks)
    else()
      target_link_libraries(${target} PRIVATE torvek_sanitizer_leaks)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    torvek_link_sanitizer_defaults(${subdir})
  endforeach()
endfunction()
