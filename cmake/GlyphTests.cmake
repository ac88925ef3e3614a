# How a test joins the suite: its one ctest label, its bound, and the build
# target of its label. tests_<label> builds everything the tests of that
# label run, so a pass that runs some labels builds only what they need:
#   cmake --build build --target tests_unit tests_board
#
# glyph_discover_tests(<executable> LABEL <label> [TIMEOUT <s>] [PREFIX <p>]
#                      [SKIP_REGULAR_EXPRESSION <re>] [DEPENDS <target>...])
#   Each GoogleTest case of the executable as a ctest entry of its own.
#
# glyph_add_test(<name> LABEL <label> [TIMEOUT <s>] [SKIP_REGULAR_EXPRESSION <re>]
#                [SECONDS <s>] [SHARDS <n>] [DEPENDS <target>...] COMMAND <command>...)
#   One ctest entry. A command that begins with a target runs that target's
#   file; DEPENDS names anything else it needs built (a tool it starts).
#   SECONDS, about how long it runs: a run of several tests at once starts
#   the long ones first (ctest's COST), so that these, mostly waiting for
#   paced boards, servers and guests, run beside the short ones instead of
#   alone at the end (a fresh build has no timings of its own yet).
#   SHARDS: a GoogleTest executable run as n entries (<name>.1 to <name>.n),
#   each with its share of the cases (GoogleTest's sharding), so that a long
#   one runs on several cores; SECONDS is then the whole run's.
#
# Every test carries a label and a bound: a test without TIMEOUT gets 60 s.
include_guard(GLOBAL)
include(GoogleTest)

# In the sanitized build, compiled from scratch by every test run, the tests
# parse GoogleTest and the standard headers they share once, as a
# precompiled header, instead of once per source: at the tests' -O0 that
# parsing is nearly half of a source's compile time. The plain build, a
# developer's, has none (nor the units of several sources below), so that
# ccache keeps serving its compiles.
option(GLYPH_TEST_PCH "Precompile the headers the tests share, several test sources to a unit" ${GLYPH_SANITIZE})

# A GoogleTest executable's compile options. The header is precompiled once,
# for a target of its own, and every test executable reuses it: built for
# each, it was about 5 s of CPU twenty times over. Its sources compile four
# to a unit, so that the headers and templates they share are compiled once
# for four: the tests' objects took 178 s of CPU instead of 327 s.
function(glyph_test_executable target)
  if(GLYPH_TEST_PCH)
    if(NOT TARGET glyph_test_pch)
      message(FATAL_ERROR "glyph_test_executable(${target}) before glyph_test_pch_target()")
    endif()
    target_precompile_headers(${target} REUSE_FROM glyph_test_pch)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
  endif()
endfunction()

# The target that holds the tests' precompiled header: made where the tests'
# compile options are set, so that the header is built with the same ones.
function(glyph_test_pch_target)
  if(GLYPH_TEST_PCH)
    add_library(glyph_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/glyph_test_pch.cpp)
    target_link_libraries(glyph_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(glyph_test_pch PRIVATE <gtest/gtest.h> <chrono> <filesystem> <fstream> <thread>)
  endif()
endfunction()

# The label's build target takes these targets.
function(glyph_label_needs label)
  set(labels unit board e2e wine uart usb db web soak)
  if(NOT label IN_LIST labels)
    message(FATAL_ERROR "unknown test label '${label}' (one of: ${labels})")
  endif()
  if(NOT TARGET tests_${label})
    add_custom_target(tests_${label})
  endif()
  if(ARGN)
    add_dependencies(tests_${label} ${ARGN})
  endif()
endfunction()

function(glyph_discover_tests target)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;PREFIX;SKIP_REGULAR_EXPRESSION" "DEPENDS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "glyph_discover_tests(${target}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(extra)
  if(T_PREFIX)
    list(APPEND extra TEST_PREFIX ${T_PREFIX})
  endif()
  set(skip)
  if(T_SKIP_REGULAR_EXPRESSION)
    set(skip SKIP_REGULAR_EXPRESSION "${T_SKIP_REGULAR_EXPRESSION}")
  endif()
  gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 ${extra}
                       PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_LABEL} ${skip})
  if(T_DEPENDS)
    add_dependencies(${target} ${T_DEPENDS})
  endif()
  glyph_test_executable(${target})
  glyph_label_needs(${T_LABEL} ${target})
endfunction()

function(glyph_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;SKIP_REGULAR_EXPRESSION;SECONDS;SHARDS" "DEPENDS;COMMAND" ${ARGN})
  if(NOT T_LABEL OR NOT T_COMMAND)
    message(FATAL_ERROR "glyph_add_test(${name}): LABEL and COMMAND are required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(entries ${name})
  if(T_SHARDS)
    set(entries)
    foreach(shard RANGE 1 ${T_SHARDS})
      list(APPEND entries ${name}.${shard})
    endforeach()
  endif()
  foreach(entry IN LISTS entries)
    add_test(NAME ${entry} COMMAND ${T_COMMAND})
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_LABEL})
    if(T_SKIP_REGULAR_EXPRESSION)
      set_tests_properties(${entry} PROPERTIES SKIP_REGULAR_EXPRESSION "${T_SKIP_REGULAR_EXPRESSION}")
    endif()
    if(T_SECONDS)
      set_tests_properties(${entry} PROPERTIES COST ${T_SECONDS})
    endif()
    if(T_SHARDS)
      string(REGEX MATCH "[0-9]+$" shard ${entry})
      math(EXPR index "${shard} - 1")
      set_tests_properties(${entry} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
    endif()
  endforeach()
  set(needs ${T_DEPENDS})
  list(GET T_COMMAND 0 program)
  if(TARGET ${program})
    # Built on its own, the test executable still brings what it starts.
    if(T_DEPENDS)
      add_dependencies(${program} ${T_DEPENDS})
    endif()
    get_target_property(libraries ${program} LINK_LIBRARIES)
    if(libraries MATCHES "GTest::")
      glyph_test_executable(${program})
    endif()
    list(APPEND needs ${program})
  endif()
  glyph_label_needs(${T_LABEL} ${needs})
endfunction()
