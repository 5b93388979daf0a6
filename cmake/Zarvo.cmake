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
#
# ORDER names a list of the functions the program runs from its start to
# its exit (one linkage name a line, "#" comments; scripts/startup-order
# writes it): every function sits in a section of its own (-ffunction-sections
# in the top CMakeLists.txt), and a linker script put before the default one
# gathers these first in the code, so that a start faults in a few pages of
# code rather than pages all over the program. A name of the list the
# program no longer has is passed over.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZARVO_LINKER_PACKS_RELOCATIONS)
set(ZARVO_ORDER_PROBE ${CMAKE_BINARY_DIR}/zarvo-order-probe.ld)
file(WRITE ${ZARVO_ORDER_PROBE} "SECTIONS { .text.startup_order : { *(.text.zarvo_probe) } }\nINSERT BEFORE .text;\n")
check_linker_flag(CXX "-Wl,-T,${ZARVO_ORDER_PROBE}" ZARVO_LINKER_INSERTS_SECTIONS)
function(zarvo_fast_start_program target)
  cmake_parse_arguments(ARG "" "ORDER" "" ${ARGN})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-O1 -Wl,--as-needed)
  if(ZARVO_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  if(ARG_ORDER AND ZARVO_LINKER_INSERTS_SECTIONS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_ORDER})
    file(STRINGS ${ARG_ORDER} names REGEX "^[^#]")
    set(script "SECTIONS\n{\n  .text.startup_order :\n  {\n")
    foreach(name IN LISTS names)
      # The complete and base object constructors (C1, C2) and destructors
      # (D1, D2, and the deleting D0) share one body, filed under either name.
      string(REGEX REPLACE "C[123]([EI])" "C?\\1" name "${name}")
      string(REGEX REPLACE "D[012]Ev" "D?Ev" name "${name}")
      # A function's cold part (NAME.cold) lies in the section of its
      # unlikely code.
      if(name MATCHES "^(.*)\\.cold$")
        string(APPEND script "    *(.text.unlikely.${CMAKE_MATCH_1})\n")
      else()
        string(APPEND script "    *(.text.${name})\n")
      endif()
    endforeach()
    string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
    set(ld ${CMAKE_CURRENT_BINARY_DIR}/${target}-startup-order.ld)
    file(CONFIGURE OUTPUT ${ld} CONTENT "${script}" @ONLY)
    target_link_options(${target} PRIVATE "-Wl,-T,${ld}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ld})
  endif()
endfunction()
