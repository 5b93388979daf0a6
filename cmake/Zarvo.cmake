# One static library per folder, built from every .cpp in it; its unit tests
# are every .cpp in <folder>/tests, linked into one test program per folder.
function(zarvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      ZARVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endfunction()

# Replays the committed corpus of the fuzz target fuzz/NAME_fuzz.cpp in the
# test program TESTS: the target's body is compiled in under the name SYMBOL
# (so several can replay in one program), and ZARVO_FUZZ_CORPORA names the
# folder that holds the corpora (fuzz/corpus_replay.h reads it).
function(zarvo_fuzz_replay tests name symbol)
  if(NOT TARGET ${tests})
    return()
  endif()
  set(src ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_sources(${tests} PRIVATE ${src})
  set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=${symbol})
  target_compile_definitions(${tests} PRIVATE ZARVO_FUZZ_CORPORA="${PROJECT_SOURCE_DIR}/fuzz/corpus")
endfunction()

# The link of a program started again and again (the shell): most of its
# start-up was the dynamic loader binding the C++ runtime's symbols. The
# runtime is linked into the program (its symbols stay hidden, so a library
# opened later with dlopen brings and uses its own copy; none of them passes
# C++ objects or exceptions across), the relative relocations are packed
# where the linker can, and libraries nothing calls are left out. The
# program stays position-independent and dynamically linked.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZARVO_LINKER_PACKS_RELOCATIONS)
function(zarvo_fast_start_program target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-O1 -Wl,--as-needed)
  if(ZARVO_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
