# Helpers every folder uses to add its tests and benchmarks the same way.

# vek_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS unit|integration] [TIMEOUT <s>] [TSAN]
#              [PLAIN_KERNELS] [ASAN] [FIXTURES <fixture>])
# Builds one GoogleTest program and registers each of its tests with CTest, so ctest -j runs them apart.
# Listing a program's tests may take seconds on a loaded machine (one linking the movie decoders
# loads a few hundred shared libraries), so it has two minutes before ctest gives up on it.
# PLAIN_KERNELS marks a suite of pixel kernels with vector forms: its tests are registered a second
# time, named "<test>.plain", with VEK_PLAIN_KERNELS set, so the plain loops run on this machine too.
# TSAN marks a suite of concurrency tests that also runs under ThreadSanitizer: a build configured with
# VEK_SANITIZE=thread registers only those suites, and the target vek_tsan_tests builds just them.
# ASAN marks a suite of parsers and decoders of outside input that also runs under AddressSanitizer and
# UndefinedBehaviorSanitizer: likewise with VEK_SANITIZE=address (or fuzzer) and the target
# vek_asan_tests.
# FIXTURES names a CTest fixture (a test with FIXTURES_SETUP) that every test of the program needs,
# for work done once per run rather than once per test process.
# Under a sanitizer the suites' own loops weigh more than their compile: at -Og some of them took
# over twice as long under ThreadSanitizer and timed out, so those builds keep -O1.
if(VEK_SANITIZE MATCHES "^(thread|address|fuzzer)$")
  set(VEK_TEST_OPTIMISATION -O1 -g1)
else()
  set(VEK_TEST_OPTIMISATION -Og -g1)
endif()
function(vek_add_test name)
  cmake_parse_arguments(T "TSAN;ASAN;PLAIN_KERNELS" "TIMEOUT;FIXTURES" "SOURCES;LIBS;LABELS" ${ARGN})
  set(_tsan_skip OFF)
  if(VEK_SANITIZE STREQUAL "thread")
    if(T_TSAN)
      set_property(GLOBAL APPEND PROPERTY VEK_TSAN_TESTS ${name})
    else()
      set(_tsan_skip ON)
    endif()
  elseif(VEK_SANITIZE STREQUAL "address" OR VEK_SANITIZE STREQUAL "fuzzer")
    if(T_ASAN)
      set_property(GLOBAL APPEND PROPERTY VEK_ASAN_TESTS ${name})
    else()
      set(_tsan_skip ON)
    endif()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_fixtures)
  if(T_FIXTURES)
    set(_fixtures FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vek_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  # -Og with line tables only (in RelWithDebInfo), and GoogleTest precompiled: a test source compiles
  # in about half the time it took at -O1 (a third of -O2's), while the code under test keeps the
  # build's flags.
  # -pthread everywhere, as the suites on GStreamer get it from its flags, so all share one header.
  target_compile_options(${name} PRIVATE -pthread "$<$<CONFIG:RelWithDebInfo>:${VEK_TEST_OPTIMISATION}>")
  target_precompile_headers(${name} REUSE_FROM vek_test_pch)
  if(_tsan_skip)
    # Kept as a target (its folder may refer to it) but neither built nor run in that build.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${_fixtures})
  if(T_PLAIN_KERNELS AND NOT VEK_SANITIZE STREQUAL "thread")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
      TEST_SUFFIX .plain
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT VEK_PLAIN_KERNELS=1 ${_fixtures})
  endif()
endfunction()

# vek_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark program; scripts/test runs each once with a minimal time.
function(vek_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} vek_bench_support benchmark::benchmark Threads::Threads)
  # The measured code is in the libraries; the programs only need line tables.
  target_compile_options(${name} PRIVATE -pthread $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_precompile_headers(${name} REUSE_FROM vek_bench_pch)
  set_property(GLOBAL APPEND PROPERTY VEK_BENCHMARKS ${name})
endfunction()

# vek_add_pch(<name> HEADERS <headers...> [LIBS <targets...>] [OPTIONS <options...>] [PIC])
# A precompiled header that targets share with REUSE_FROM: GoogleTest, Google Benchmark and the
# standard library are parsed once per build instead of once per source file. A target whose flags
# differ from the header's is still correct: the compiler then reads the headers themselves.
# Compiled as programs are (-fPIE), or as libraries are (-fPIC) with PIC, so that they may use it.
function(vek_add_pch name)
  cmake_parse_arguments(P "PIC" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${_source} CONTENT "// The precompiled header's own object.\n")
  add_library(${name} OBJECT ${_source})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(P_PIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    list(PREPEND P_OPTIONS -fPIE)
  endif()
  target_compile_options(${name} PRIVATE ${P_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# vek_install_vistaro(<targets...>)
# Installs programs (into bin) and libraries and modules (into lib) as part of the component
# "vistaro", and makes them part of the target vistaro_programs, which builds everything that
# component installs (scripts/run builds it before installing).
function(vek_install_vistaro)
  install(TARGETS ${ARGN} RUNTIME DESTINATION bin COMPONENT vistaro LIBRARY DESTINATION lib COMPONENT vistaro)
  set_property(GLOBAL APPEND PROPERTY VEK_VISTARO_TARGETS ${ARGN})
endfunction()

# The path of a target's source: sources are named relative to the target's own folder.
function(_vek_absolute_source out target source)
  if(NOT IS_ABSOLUTE "${source}")
    get_target_property(_folder ${target} SOURCE_DIR)
    set(source "${_folder}/${source}")
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

# Sources with options of their own (the -O3 kernels) never join their target's unity sources, and
# they are a third of the product's compile time. Those of one target that share the same options
# move to an object library of their own, created here where no source has options, which carries
# the options and compiles its sources as unity sources like the rest. A group of one stays put.
function(_vek_group_own_option_sources target)
  get_target_property(_sources ${target} SOURCES)
  set(_keys)
  foreach(_s ${_sources})
    if(NOT _s MATCHES "\\.cpp$")
      continue()
    endif()
    _vek_absolute_source(_abs ${target} "${_s}")
    get_source_file_property(_own "${_abs}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(NOT _own)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${_own}" _key)
    list(APPEND _keys ${_key})
    list(APPEND _named_${_key} "${_s}")
    list(APPEND _paths_${_key} "${_abs}")
    set(_options_${_key} "${_own}")
  endforeach()
  if(NOT _keys)
    return()
  endif()
  list(REMOVE_DUPLICATES _keys)
  set(_index 0)
  foreach(_key ${_keys})
    list(LENGTH _paths_${_key} _count)
    if(_count LESS 2)
      continue()
    endif()
    set(_group ${target}_kernels${_index})
    math(EXPR _index "${_index} + 1")
    add_library(${_group} OBJECT ${_paths_${_key}})
    set_target_properties(${_group} PROPERTIES UNITY_BUILD ${VEK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8
                                               POSITION_INDEPENDENT_CODE ON)
    # The target's own headers, macros and options, with those of what it links (as the target sees
    # them: imported libraries are not visible from here), then the group's options.
    set_target_properties(${_group} PROPERTIES
      INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
      COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
      COMPILE_OPTIONS "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>;${_options_${_key}}")
    get_target_property(_rest ${target} SOURCES)
    list(REMOVE_ITEM _rest ${_named_${_key}})
    set_property(TARGET ${target} PROPERTY SOURCES ${_rest})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_group}>)
  endforeach()
endfunction()

# The sanitizer and fuzz trees compile at their own -O1 throughout. The levels the pixel libraries
# and kernels ask for (-O2, -O3) are for speed; under the sanitizers they cost compile time that
# the suites and fuzzers, which run far fewer pixels, never win back (ThreadSanitizer's run took
# no longer without them). Their other options stay, and a source left with none joins its
# target's unity sources.
function(_vek_one_optimisation_level target)
  get_target_property(_options ${target} COMPILE_OPTIONS)
  if(_options)
    list(FILTER _options EXCLUDE REGEX "^-(O[0-3s]|g1)$")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_options})
  endif()
  get_target_property(_sources ${target} SOURCES)
  foreach(_s ${_sources})
    _vek_absolute_source(_s ${target} "${_s}")
    get_source_file_property(_own "${_s}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(_own)
      list(FILTER _own EXCLUDE REGEX "^-O[0-3s]$")
      # No values unsets the property.
      set_property(SOURCE "${_s}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS ${_own})
    endif()
  endforeach()
endfunction()

# vek_add_product_pch(<folders...>)
# The standard headers, precompiled once for the system's own libraries and programs under the
# folders given: parsing them was about half of a typical source's compile time. Called when every
# folder has been read. A target with compile options or a symbol visibility of its own, and a
# source with options of its own (the -O3 kernels), keep their plain headers, so that no header is
# used under flags it was not compiled with.
function(vek_add_product_pch)
  set(_headers <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
      <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
      <unordered_map> <utility> <vector>)
  # One for libraries (-fPIC) and one for programs (-fPIE).
  vek_add_pch(vek_product_pch_pic HEADERS ${_headers} PIC)
  vek_add_pch(vek_product_pch_pie HEADERS ${_headers})
  # Every target starts with the options of add_compile_options; only more than those count as its own.
  get_property(_common DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  set(_dirs ${ARGN})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      if(VEK_SANITIZE MATCHES "^(address|fuzzer|thread)$" AND _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        _vek_one_optimisation_level(${_t})
      endif()
      get_target_property(_options ${_t} COMPILE_OPTIONS)
      get_target_property(_visibility ${_t} CXX_VISIBILITY_PRESET)
      get_target_property(_sources ${_t} SOURCES)
      list(FILTER _sources INCLUDE REGEX "\\.cpp$")
      if(NOT _sources OR NOT "${_options}" STREQUAL "${_common}" OR _visibility OR NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      _vek_group_own_option_sources(${_t})
      if(_type STREQUAL "EXECUTABLE")
        target_precompile_headers(${_t} REUSE_FROM vek_product_pch_pie)
      else()
        target_precompile_headers(${_t} REUSE_FROM vek_product_pch_pic)
      endif()
      foreach(_s ${_sources})
        _vek_absolute_source(_s ${_t} "${_s}")
        get_source_file_property(_own "${_s}" TARGET_DIRECTORY ${_t} COMPILE_OPTIONS)
        if(_own)
          set_source_files_properties("${_s}" TARGET_DIRECTORY ${_t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
