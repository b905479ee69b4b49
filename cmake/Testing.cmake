include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)

# GoogleTest from Debian's sources, built with the cross compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The public test suites (URL cases, html5lib, the CSS parsing tests, test262 and the rest) are read
# in place from this folder, never copied into the project; CI always has it beside the checkout.
# Test programs get it through core_test_support (core::test::ConformancePath), the test262 run and
# the benchmark program through their command line and definitions. Without it (a clone on its own)
# the conformance tests are skipped and every other test runs.
get_filename_component(veskarind_conformance_default ${CMAKE_SOURCE_DIR}/../shared/conformance ABSOLUTE)
set(VESKARIND_CONFORMANCE_DIR ${veskarind_conformance_default} CACHE PATH
    "Folder of the public test suites that the conformance tests read in place")
get_filename_component(veskarind_conformance_dir ${VESKARIND_CONFORMANCE_DIR} ABSOLUTE)

# Test code keeps line tables only, as the libraries do: full debug information doubled the compile
# time of a test source (measured: 11.1 s against 6.0 s), and test programs hold most of the build's
# sources.
set(VESKARIND_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
# Test code is optimised for compiling, not for speed (-Og): the optimiser is most of a test source's
# compile (measured on one: 7.2 s at -O2, 4.9 s at -Og), while the code under test, in the
# libraries, keeps -O2.
list(APPEND VESKARIND_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-Og>)

# GoogleTest's header costs about 2.4 s of every test source: it is precompiled once, by this
# target, and every test program reuses that header (measured: 6.5 s against 3.4 s for a test
# source).
option(VESKARIND_TEST_PCH "Precompile GoogleTest's header once for every test program" ON)
# A precompiled header holds the headers it was made from by their paths. The compiler cache is
# shared by checkouts in other folders (tools/build keys it on paths relative to the checkout), and
# it has served one checkout's header to another: the programs' own includes then met a copy of
# every header in the other checkout and defined everything twice. Compiles that make or read a
# precompiled header key the cache on their build folder too.
function(veskarind_pch_cache_by_folder target)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${CMAKE_COMMAND} -E env --unset=CCACHE_NOHASHDIR CCACHE_HASHDIR=1 ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()
if(VESKARIND_TEST_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/veskarind_test_pch.cpp "// The precompiled GoogleTest header's own unit.\n")
  add_library(veskarind_test_pch OBJECT ${CMAKE_BINARY_DIR}/veskarind_test_pch.cpp)
  target_compile_options(veskarind_test_pch PRIVATE ${VESKARIND_TEST_DEBUG_OPTIONS})
  target_link_libraries(veskarind_test_pch PRIVATE GTest::gtest veskarind_options)
  target_precompile_headers(veskarind_test_pch PRIVATE <gtest/gtest.h>)
  veskarind_pch_cache_by_folder(veskarind_test_pch)
endif()
function(veskarind_test_use_pch target)
  if(VESKARIND_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM veskarind_test_pch)
    veskarind_pch_cache_by_folder(${target})
  endif()
endfunction()

# veskarind_test_precompile(NAME HEADER...), before the program NAME is made: it precompiles
# GoogleTest's header with HEADERs of its own instead of reusing the shared one. For a large program
# whose sources all read the same heavy headers (the engine's, the application's), parsing them once
# pays for the program's own precompiled header many times over.
macro(veskarind_test_precompile name)
  set(VESKARIND_TEST_PCH_HEADERS_${name} ${ARGN})
endmacro()

# veskarind_test_shards(NAME COUNT), before the program NAME is made: CTest runs it as COUNT tests,
# NAME and NAME_1 to NAME_<COUNT-1>, each with every COUNT-th of its cases (GoogleTest's sharding),
# for a program whose cases together come near the time limit on a machine with every core busy.
macro(veskarind_test_shards name count)
  set(VESKARIND_TEST_SHARDS_${name} ${count})
endmacro()

# Test sources compile in unity batches as the libraries do (cmake/Unity.cmake): each source's own
# work is small beside the headers it reads, and a batch reads them once. So that two sources of one
# batch never meet, each test source keeps its helpers, fixtures and using-directives in a namespace
# named after the file (inside the library's namespace where its tests live in one); what must stand
# in a library's namespace (printers and operators that argument-dependent lookup finds,
# specialisations of its templates, stand-ins for its classes) stays outside it.
# Measured on a cold build (compile CPU-seconds of all test sources): one by one 1,433, batches of
# 6 907, of 12 767, of 24 699; a batch of 24 compiles in up to 26 s.
set(VESKARIND_TEST_UNITY_BATCH 24 CACHE STRING "Test sources per unity batch")

# veskarind_test(NAME SOURCES... LIBS ... [FOLDER PATH]): one GoogleTest program, run through Wine by
# CTest. Its sources compile in batches; with FOLDER (a path under the source root), all the sources
# below it batch as one folder (veskarind_unity's FOLDER).
function(veskarind_test name)
  cmake_parse_arguments(T "" "FOLDER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_FOLDER)
    veskarind_unity(${name} BATCH ${VESKARIND_TEST_UNITY_BATCH} FOLDER ${T_FOLDER})
  else()
    veskarind_unity(${name} BATCH ${VESKARIND_TEST_UNITY_BATCH})
  endif()
  target_compile_options(${name} PRIVATE ${VESKARIND_TEST_DEBUG_OPTIONS})
  if(VESKARIND_TEST_PCH AND DEFINED VESKARIND_TEST_PCH_HEADERS_${name})
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${VESKARIND_TEST_PCH_HEADERS_${name}})
    veskarind_pch_cache_by_folder(${name})
  else()
    veskarind_test_use_pch(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} core_test_support GTest::gtest GTest::gtest_main veskarind_options)
  set(shards 1)
  if(DEFINED VESKARIND_TEST_SHARDS_${name})
    set(shards ${VESKARIND_TEST_SHARDS_${name}})
  endif()
  math(EXPR last_shard "${shards} - 1")
  foreach(shard RANGE ${last_shard})
    set(test_name ${name})
    # A program still running two minutes before its time is up has its threads' stacks written
    # (tools/wine-program), so that a hang shows where it waits. The stacks are a moment's picture:
    # a program that is only slow goes on past them.
    set(environment "VESKARIND_STACKS_AFTER=780")
    if(shards GREATER 1)
      if(shard GREATER 0)
        set(test_name ${name}_${shard})
      endif()
      list(APPEND environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${test_name} COMMAND ${name} --gtest_color=no
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 900 ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# veskarind_tests_take_turns(RESOURCE TESTS...): those of TESTS that exist never run beside each
# other, as they share RESOURCE, something of which the whole display (or Wine's desktop) has only
# one. Every test program of one run shares one Wine prefix, so one wineserver and one desktop:
#   system-clipboard  the clipboard.
#   desktop-input     the foreground window, the cursor clip and the cursor position. The server
#                     resets the clip to the whole screen whenever the foreground changes, so a
#                     program that shows a window with activation, or whose window loses the X
#                     focus, undoes another's clip; and a program that moves or clips the cursor
#                     moves it under another's feet. Programs that do either, or that test what
#                     these are, take turns.
function(veskarind_tests_take_turns resource)
  foreach(test ${ARGN})
    if(TEST ${test})
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${resource})
    endif()
  endforeach()
endfunction()

# veskarind_area_tests(PREFIX LIBRARY [OTHER_SUPPORT...] [NESTED AREA...]): one test program
# PREFIX_<area>_tests for each folder of tests/ (all its *.cpp and *.rc), each a Wine process of its
# own. A NESTED area keeps its sources in subfolders as well (one per part of the area it tests). The
# folders "data" and "support" are not areas: support/*.cpp become PREFIX_test_support, which every
# area links, with the support libraries of lower layers named after LIBRARY.
function(veskarind_area_tests prefix library)
  cmake_parse_arguments(A "" "" "NESTED" ${ARGN})
  set(others ${A_UNPARSED_ARGUMENTS})
  set(support_target "")
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  if(support_sources)
    set(support_target ${prefix}_test_support)
    add_library(${support_target} STATIC ${support_sources})
    # Its sources compile one by one: an archive's members are taken one at a time, and a program
    # that compiles one of them itself (the bench) would then meet that one twice.
    target_compile_options(${support_target} PRIVATE ${VESKARIND_TEST_DEBUG_OPTIONS})
    veskarind_test_use_pch(${support_target})
    target_link_libraries(${support_target} PUBLIC ${others} ${library} core_test_support GTest::gtest veskarind_options)
  endif()
  file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(area_dir ${areas})
    get_filename_component(area ${area_dir} NAME)
    if(IS_DIRECTORY ${area_dir} AND NOT area STREQUAL "data" AND NOT area STREQUAL "support")
      set(folder "")
      if(area IN_LIST A_NESTED)
        file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${area_dir}/*.cpp ${area_dir}/*.rc)
        cmake_path(RELATIVE_PATH area_dir BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE folder)
        set(folder FOLDER ${folder})
      else()
        file(GLOB area_sources CONFIGURE_DEPENDS ${area_dir}/*.cpp ${area_dir}/*.rc)
      endif()
      if(area_sources)
        veskarind_test(${prefix}_${area}_tests SOURCES ${area_sources} LIBS ${support_target} ${others} ${library}
                       ${folder})
      endif()
    endif()
  endforeach()
endfunction()
