# Libraries compile their sources in batches of ten: most of a source's compile time is spent
# parsing the headers it shares with its neighbours (QPDF's, the standard library's), which a
# batch parses once. File-local names must therefore differ within a folder.
option(VELO_UNITY "Compile each library's sources in batches" ON)
# A clean build (CI's) may batch the libraries' sources more widely: each batch also compiles
# again every inline and template function its sources share, and a folder's sources in one
# batch instead of five took a third less. Ten keeps a change's rebuild short. A multiple of
# ten holds every batch of ten whole, so a larger one compiles whatever ten does. Test suites keep
# batches of ten: their files' helpers share names across a folder.
set(VELO_UNITY_BATCH 10 CACHE STRING "Sources per batch of a library (0: all in one)")
# velo_unity(<target> [<batch size>]): the size, VELO_UNITY_BATCH unless given.
function(velo_unity target)
  if(NOT VELO_UNITY)
    return()
  endif()
  set(batch ${VELO_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # A batched source counts as a header to GCC, which then reports every type of an anonymous
  # namespace used by a member of a named type.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# velo_library(<target> [DEPS <targets...>])
# One static library per source folder: every .cpp below the current folder.
function(velo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A subfolder with a CMakeLists.txt of its own is a library of its own (convert/docx-import
  # within convert/).
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(dir ${list_file} DIRECTORY)
    set(kept)
    foreach(src IN LISTS srcs)
      string(FIND "${src}" "${dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs)
    # A folder whose first sources have not landed yet still links.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  velo_unity(${target})
endfunction()

# Test suites parse GoogleTest (with much of the standard library) once per suite instead of once
# per source. GCC 12 forgets that precompiled
# libstdc++ code is a system header and reports its inlined std::string copies as out-of-bounds
# accesses of ours, so that warning is off where the headers come precompiled; the libraries keep
# it, and the sanitizer pass checks the tests' real accesses. Off for the fuzz build (clang).
# Every suite reuses one precompiled header (made by an empty program with the suites' flags):
# made per suite, it cost each suite a GoogleTest parse and an 86 MB write of its own.
function(velo_precompile target)
  if(VELO_FUZZ OR NOT VELO_PCH)
    return()
  endif()
  if(NOT TARGET velo_test_pch)
    add_executable(velo_test_pch ${PROJECT_SOURCE_DIR}/tests/common/pch_holder.cpp)
    target_link_libraries(velo_test_pch PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    target_precompile_headers(velo_test_pch PRIVATE <gtest/gtest.h>)
    velo_test_flags(velo_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM velo_test_pch)
endfunction()

# Flags the precompiled header is made with must match its users', so both take them from here.
function(velo_test_flags target)
  if(NOT VELO_FUZZ AND VELO_PCH)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    # The same lost mark under the sanitizers' instrumentation reports std::regex's and
    # std::function's own members as maybe uninitialised.
    if(VELO_SANITIZE)
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
  # -Og: at -O2 three quarters of a suite's build went to optimising GoogleTest's expanded
  # assertions, while -Og runs the suites' own pixel loops about as fast (-O0 did not).
  target_compile_options(${target} PRIVATE -Og)
  # Linked at a fixed address: ctest starts a suite's program once per test, and as a
  # position-independent executable each start applied its relative relocations first (half a
  # million to a million in a sanitized suite, a quarter of a second per test there).
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  target_compile_definitions(${target} PRIVATE
    VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELO_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    VELO_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# velo_test_suite(<name> LIBS <targets...> [SANITIZE] [ALONE <gtest filter>] [ENVIRONMENT <VAR=value...>])
# One GoogleTest program per test folder: every .cpp in the current folder.
# SANITIZE marks suites of parsers and decoders, which CI also runs under ASan/UBSan.
# ALONE names the tests that hold work to a processor-time bound: ctest runs each of them with
# nothing else running, since on a virtual machine under parallel load the same work was seen to
# take up to six times the user time it takes alone (each first touch of a page costs the host).
# ENVIRONMENT is set for every test of the suite (for libraries that read it when they load).
function(velo_test_suite name)
  cmake_parse_arguments(ARG "SANITIZE" "ALONE" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  velo_test_flags(test_${name})
  velo_precompile(test_${name})
  # Suites compile in batches of ten like the libraries: ten test sources cost about as much as
  # four built apart (GoogleTest's assertions and the project's headers are instantiated once per
  # batch). File-local names in a test folder must differ, as in a library's folder.
  velo_unity(test_${name} 10)
  # One label per suite: a list here would be split into separate property arguments.
  set(label ${name})
  if(ARG_SANITIZE)
    set(label sanitize)
  endif()
  # A suite never reads or writes the settings and data of the user who runs it: its own
  # configuration and data folders (a test may still point them elsewhere).
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set(environment "XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache")
  if(ARG_ENVIRONMENT)
    list(APPEND environment ${ARG_ENVIRONMENT})
  endif()
  set(extra_properties ENVIRONMENT "${environment}")
  if(ARG_ALONE)
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_FILTER "-${ARG_ALONE}"
      PROPERTIES LABELS ${label} TIMEOUT 600 ${extra_properties})
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_FILTER "${ARG_ALONE}"
      PROPERTIES LABELS ${label} TIMEOUT 600 RUN_SERIAL TRUE ${extra_properties})
  else()
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${label} TIMEOUT 600 ${extra_properties})
  endif()
  if(ARG_SANITIZE)
    set_property(GLOBAL APPEND PROPERTY VELO_SANITIZE_SUITES test_${name})
  endif()
endfunction()

# velo_logged_velomark(<variable>)
# Sets <variable> to the program as the real-program tests start it: in place (tests/common/
# logged-run), its standard error also appended to $VELO_PROGRAM_LOG when that is set. The
# build's own velomark, or $VELO_TEST_VELOMARK when set (tests/sanitize-window.sh: a sanitized one).
function(velo_logged_velomark variable)
  set(launcher ${CMAKE_BINARY_DIR}/tests/logged/velomark)
  get_property(made GLOBAL PROPERTY VELO_LOGGED_VELOMARK)
  if(NOT made)
    set_property(GLOBAL PROPERTY VELO_LOGGED_VELOMARK ON)
    file(GENERATE OUTPUT ${launcher}
         CONTENT "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/tests/common/logged-run' \"\${VELO_TEST_VELOMARK:-$<TARGET_FILE:velomark>}\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  set(${variable} ${launcher} PARENT_SCOPE)
endfunction()

# velo_program_logs(<target>)
# A GoogleTest program of real-program tests: VELOMARK_PATH names the logged program, each test
# gets a log of its own under Testing/program-logs and fails on a sanitizer's report in it
# (tests/common/program_log.cpp).
function(velo_program_logs target)
  velo_logged_velomark(launcher)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/program_log.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/common/program_log.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${target} PRIVATE VELOMARK_PATH="${launcher}"
                             VELO_PROGRAM_LOGS="${CMAKE_BINARY_DIR}/Testing/program-logs")
endfunction()

# velo_program_test_suite(<label> [TARGET <name>] [SOURCES <files...>] LIBS <targets...>
#                         [PROGRAMS <targets...>] [INCLUDES <dirs...>])
# A GoogleTest program that runs the real velomark under xvfb-run (test_<label>, or TARGET): every
# .cpp of the current folder unless SOURCES names them. Each of its tests starts a virtual X
# server of its own; the tests of one label take one lock, xserver-<label> (they may share a
# folder of the build), so that they run one at a time while other labels' run beside them. A
# lock's name starts with "xserver" on every real-program test: scripts/program_tests.py picks
# them by it. VELOMARK_PATH names the built program, and <NAME>_PATH each of PROGRAMS
# (VELOTOOL_PATH).
function(velo_program_test_suite label)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES;LIBS;PROGRAMS;INCLUDES" ${ARGN})
  set(target test_${label})
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  set(srcs ${ARG_SOURCES})
  if(NOT srcs)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${ARG_INCLUDES})
  velo_test_flags(${target})
  velo_precompile(${target})
  add_dependencies(${target} velomark ${ARG_PROGRAMS})
  velo_program_logs(${target})
  foreach(program IN LISTS ARG_PROGRAMS)
    string(TOUPPER ${program} name)
    target_compile_definitions(${target} PRIVATE ${name}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT 600 RESOURCE_LOCK xserver-${label})
endfunction()

# velo_link_static_for(<property> <imported target> <link items...>)
# The imported target's link line becomes the items for a target that sets <property> (to a true
# value) and stays what it was for every other target, so one program can take a library from its
# static archive while the tests keep the shared one.
function(velo_link_static_for property target)
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES
               "$<IF:$<BOOL:$<TARGET_PROPERTY:${property}>>,${ARGN},${shared}>")
endfunction()

# velo_on_demand(<target> <source> <sonames...>)
# Gives <target> one of tools/velotool/linked's sources, which define a library's functions and
# load the library on first call, once every named soname is installed; the target then leaves
# that library out of its link (it links with --as-needed). Elsewhere nothing changes: the target
# links the library as the folder that uses it asks.
function(velo_on_demand target source)
  foreach(soname ${ARGN})
    string(MAKE_C_IDENTIFIER "VELO_ON_DEMAND_${soname}" var)
    find_library(${var} NAMES ${soname})
    mark_as_advanced(${var})
    if(NOT ${var})
      return()
    endif()
  endforeach()
  set(file ${PROJECT_SOURCE_DIR}/tools/velotool/linked/${source})
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE "LINKER:--as-needed")
endfunction()
