# Units of one target compile in batches, so each batch reads the value and
# statement headers once instead of once per file.
set(PINEBOX_UNITY_BATCH 8 CACHE STRING "Source files per unity batch (0: no batching)")
function(pinebox_unity target)
  if(PINEBOX_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PINEBOX_UNITY_BATCH})
  endif()
endfunction()

# pinebox_test_code(TARGET)
# A test program's own code is compiled at -O1 in the optimised builds: it
# is about a fifth cheaper to compile than at -O2 and runs once a test, while
# the libraries it tests keep their own optimisation. -O1 still reads the
# shared precompiled header, which -O0 would not.
function(pinebox_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endfunction()

# pinebox_library(NAME DIR [RECURSE] [DEPS ...] [TEST_DEPS ...] [SERIAL FILTER])
# One static library per folder: every .cpp in DIR (and below it with RECURSE)
# except *_test.cpp, *_test_env.cpp and fuzz_*.cpp.
# The *_test.cpp files, with the out-of-line halves of the test helpers
# (*_test_env.cpp), form one GoogleTest executable NAME_test, registered with CTest.
# The tests that SERIAL's GoogleTest filter picks run alone: they time
# themselves against the clock, and other tests sharing two cores make a
# 20 ms step take 200.
function(pinebox_library name dir)
  cmake_parse_arguments(A "RECURSE" "SERIAL" "DEPS;TEST_DEPS" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test\\.cpp|_test_env\\.cpp|/fuzz_[^/]*\\.cpp|/tools/[^/]*\\.cpp)$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test(_env)?\\.cpp$")
  add_library(${name} STATIC ${sources})
  pinebox_unity(${name})
  set_property(GLOBAL APPEND PROPERTY PINEBOX_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(tests)
    add_executable(${name}_test ${tests})
    pinebox_unity(${name}_test)
    pinebox_test_code(${name}_test)
    target_link_libraries(${name}_test PRIVATE ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    # The tests are listed as ctest starts; on a loaded machine a program
    # that links the window's libraries took more than the default 5 s.
    if(A_SERIAL)
      gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${A_SERIAL}"
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        PROPERTIES ENVIRONMENT "PINEBOX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${A_SERIAL}"
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        PROPERTIES ENVIRONMENT "PINEBOX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" RUN_SERIAL TRUE)
    else()
      gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        PROPERTIES ENVIRONMENT "PINEBOX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(pinebox_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# pinebox_check_layers(FILE)
# Fails the configure when a library made by pinebox_library links another
# library of this project that its line in FILE (docs/architecture.md) does
# not allow, or has no line there. A line is "- `name` ... Links: `a`, `b`.";
# it may name only libraries on earlier lines, and `prefix_*` stands for all
# of those that start with prefix_. Call once, after every library exists.
function(pinebox_check_layers file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^- `[A-Za-z0-9_]+`")
  set(listed "")
  set(errors "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^- `([A-Za-z0-9_]+)`" _ "${line}")
    set(lib ${CMAKE_MATCH_1})
    if(lib IN_LIST listed)
      string(APPEND errors "\n  ${lib} is listed twice")
    endif()
    set(links "")
    if(line MATCHES "Links: (.*)$")
      set(links "${CMAKE_MATCH_1}")
    else()
      string(APPEND errors "\n  ${lib} has no \"Links:\"")
    endif()
    string(REGEX MATCHALL "`[A-Za-z0-9_*]+`" names "${links}")
    set(allowed "")
    foreach(n IN LISTS names)
      string(REPLACE "`" "" n "${n}")
      if(n MATCHES "^(.*)\\*$")
        set(prefix ${CMAKE_MATCH_1})
        foreach(below IN LISTS listed)
          string(FIND "${below}" "${prefix}" at)
          if(at EQUAL 0)
            list(APPEND allowed ${below})
          endif()
        endforeach()
      elseif(n IN_LIST listed)
        list(APPEND allowed ${n})
      else()
        string(APPEND errors "\n  ${lib} may link ${n}, which is not listed below it")
      endif()
    endforeach()
    set(allowed_${lib} ${allowed})
    list(APPEND listed ${lib})
  endforeach()

  get_property(libs GLOBAL PROPERTY PINEBOX_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(NOT lib IN_LIST listed)
      string(APPEND errors "\n  ${lib} is not listed")
      continue()
    endif()
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep IN LISTS deps)
      # Only this project's own libraries are checked; imported targets and
      # plain library names are outside ones.
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(imported ${dep} IMPORTED)
      if(imported)
        continue()
      endif()
      if(NOT dep IN_LIST allowed_${lib})
        string(APPEND errors "\n  ${lib} links ${dep}, which its line does not allow")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Library layers break ${file}:${errors}")
  endif()
endfunction()

# pinebox_precompile_headers()
# The value and statement headers cost several seconds in every unit that
# reads them, which is most units from engine_sql up. engine_sql and every
# target that builds on it get them from one precompiled header, compiled
# once. Call once, after every target exists.
function(pinebox_precompile_headers)
  if(NOT PINEBOX_PCH)
    return()
  endif()
  # The headers need only the project's folder, so engine_sql can read the
  # header too without depending on itself.
  add_library(pinebox_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_include_directories(pinebox_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(pinebox_pch PRIVATE
    ${PROJECT_SOURCE_DIR}/engine/sql/value.h ${PROJECT_SOURCE_DIR}/engine/sql/statement/statement.h)
  pinebox_targets_below_(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    pinebox_builds_on_(${t} engine_sql above_sql)
    # A target may refuse the header: PINEBOX_PCH OFF on the target.
    get_target_property(wants ${t} PINEBOX_PCH)
    if((above_sql OR t STREQUAL "engine_sql") AND NOT wants STREQUAL "OFF")
      target_precompile_headers(${t} REUSE_FROM pinebox_pch)
    endif()
  endforeach()
endfunction()

# Every target defined in `dir` and its subdirectories.
function(pinebox_targets_below_ dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    pinebox_targets_below_(${s} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# Whether `target` links `lib`, directly or through this project's libraries.
function(pinebox_builds_on_ target lib out)
  set(todo ${target})
  set(seen "")
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(deps ${t} LINK_LIBRARIES)
    if(deps)
      if(lib IN_LIST deps)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()
