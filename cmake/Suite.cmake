# Helpers shared by the folders of the suite.

# suite_test(<area> LIBS <libs...> [MAIN <lib>]): one GoogleTest binary per
# test folder, built from every .cpp file in it and registered with CTest.
# MAIN names the library that holds main() (test_main unless given).
function(suite_test area)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN test_main)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target test_${area})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE
    SUITE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
