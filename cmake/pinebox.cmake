# pinebox_library(NAME DIR [DEPS ...] [TEST_DEPS ...])
# One static library per folder: every .cpp under DIR except *_test.cpp and fuzz_*.cpp.
# The *_test.cpp files form one GoogleTest executable NAME_test, registered with CTest.
function(pinebox_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test\\.cpp|/fuzz_[^/]*\\.cpp|/tools/[^/]*\\.cpp)$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "PINEBOX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
