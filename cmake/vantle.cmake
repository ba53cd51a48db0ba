# Shared helpers so an area adds a test or a benchmark with one call.

function(vantle_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vantle_add_test(<name> LABEL unit|integration|ui SOURCES ... [LIBS ...] [ENV K=V ...] [NEEDS_DEVSERVER])
# builds executable test-<name> and registers it with ctest. NEEDS_DEVSERVER builds
# vantle-devserver first, for tests that talk to it over HTTP.
function(vantle_add_test name)
  cmake_parse_arguments(T "NEEDS_DEVSERVER" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  add_executable(test-${name} ${T_SOURCES})
  vantle_warnings(test-${name})
  target_link_libraries(test-${name} PRIVATE vantle-test-support Qt6::Test ${T_LIBS})
  if(T_NEEDS_DEVSERVER)
    add_dependencies(test-${name} vantle-devserver)
  endif()
  add_test(NAME ${name} COMMAND test-${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANTLE_BUILD_DIR=${CMAKE_BINARY_DIR};VANTLE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VANTLE_SCREENSHOTS_DIR=${CMAKE_SOURCE_DIR}/build/screenshots;${T_ENV}")
endfunction()

# vantle_add_bench(<name> SOURCES ... [LIBS ...]) builds bench-<name>; `./dev bench`
# runs every bench-* executable, each printing `bench: <name> ours=… ref=… ratio=…` lines.
function(vantle_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench-${name} ${B_SOURCES})
  vantle_warnings(bench-${name})
  target_link_libraries(bench-${name} PRIVATE vantle-core ${B_LIBS})
  set_target_properties(bench-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
  # `benchmarks` builds every benchmark and nothing else (./dev bench).
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks bench-${name})
endfunction()

# vantle_check_layering(<target> <folder> <sources…>) stops the configuration when a file of the
# widget-free core includes a widget header or a header of a library above it (the window, the
# command line, the host): the core stays usable without a display, and the line between the
# libraries stays where the folders draw it.
function(vantle_check_layering target folder)
  get_target_property(widgets_includes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(widget_headers)
  foreach(dir ${widgets_includes})
    if(IS_DIRECTORY ${dir}/QtWidgets)
      file(GLOB names RELATIVE ${dir}/QtWidgets ${dir}/QtWidgets/Q*)
      list(APPEND widget_headers ${names})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES widget_headers)
  list(JOIN widget_headers "|" widget_re)
  set(forbidden "^[ \t]*#[ \t]*include[ \t]*([<\"](QtWidgets/|${widget_re}>)|\"(ui|cli|host|devserver|gallery)/)")
  foreach(source ${ARGN})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${folder}/${source})
    endif()
    file(STRINGS ${source} offending REGEX "${forbidden}")
    if(offending)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
      list(GET offending 0 first)
      message(FATAL_ERROR "${rel}: ${target} must not include '${first}': "
        "widgets and the libraries above the core stay out of it")
    endif()
  endforeach()
endfunction()
