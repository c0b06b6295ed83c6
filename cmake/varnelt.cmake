# One static library per module, from every .cpp below src/<module>/.
function(varnelt_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(varnelt_${name} STATIC ${sources})
  target_include_directories(varnelt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(varnelt_${name} PUBLIC ${ARGN})
endfunction()

# One GoogleTest binary per module, from every *_test.cpp below tests/<module>/.
# Extra .cpp files that are not tests (helpers, child programs) go in via HELPERS; TIMEOUT (seconds,
# 600 when not given) stops any one test that hangs. DISPLAY runs each test (and the listing of
# them) through cmake/window-test-session.sh: an Xvfb display, a session bus, a fresh home.
# SLOW names the tests that take a minute or more: CTest starts them first (COST), so that on few
# cores the run does not end with one of them running alone. A name no longer found is ignored.
function(varnelt_tests name)
  cmake_parse_arguments(T "DISPLAY" "TIMEOUT" "LIBS;HELPERS;SLOW" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(varnelt_${name}_tests ${sources} ${T_HELPERS})
  target_include_directories(varnelt_${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(varnelt_${name}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(varnelt_${name}_tests PRIVATE
    VARNELT_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    VARNELT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_DISPLAY)
    set_target_properties(varnelt_${name}_tests PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/window-test-session.sh)
  endif()
  gtest_discover_tests(varnelt_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_SLOW)
    # The tests are found only when CTest runs, so their costs are set by a file it reads after
    # the discovery's own.
    set(costs "")
    foreach(test IN LISTS T_SLOW)
      string(APPEND costs "set_tests_properties([=[${test}]=] PROPERTIES COST 1000)\n")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/varnelt_${name}_tests_costs.cmake "${costs}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
      ${CMAKE_CURRENT_BINARY_DIR}/varnelt_${name}_tests_costs.cmake)
  endif()
endfunction()

# A fuzz target: fuzz/<module>/<name>.cpp defining LLVMFuzzerTestOneInput.
# With VARNELT_FUZZ it is a libFuzzer program; otherwise it is linked to a small driver that
# CTest runs as a smoke test over the seed corpus and a fixed number of mutated inputs.
# The tests of a window module: varnelt_tests on a display of their own (see DISPLAY above), with
# VARNELT_ARTEFACTS naming the folder that keeps their screenshots.
function(varnelt_window_tests name)
  varnelt_tests(${name} DISPLAY ${ARGN})
  target_compile_definitions(varnelt_${name}_tests PRIVATE
    VARNELT_ARTEFACTS="${CMAKE_CURRENT_BINARY_DIR}/artefacts")
endfunction()

function(varnelt_fuzz name source)
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
  if(VARNELT_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE varnelt_fuzz_smoke_driver)
    if(VARNELT_TESTS)
      set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      add_test(NAME fuzz_smoke.${name} COMMAND fuzz_${name} --runs=3000 ${corpus})
      set_tests_properties(fuzz_smoke.${name} PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

function(varnelt_bench name source)
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE ${ARGN} benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# Subfolders of fuzz/ and bench/ that exist join the build.
function(varnelt_add_existing_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Every .cpp in the current folder becomes one program through varnelt_<kind>, named after its file.
function(varnelt_each_source kind)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    cmake_language(CALL varnelt_${kind} ${name} ${source} ${ARGN})
  endforeach()
endfunction()

# fuzz/<module>/: one fuzz target per .cpp.
function(varnelt_fuzz_folder)
  varnelt_each_source(fuzz ${ARGN})
endfunction()

# bench/<module>/: one benchmark program per .cpp.
function(varnelt_bench_folder)
  varnelt_each_source(bench ${ARGN})
endfunction()
