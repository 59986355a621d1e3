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
  # A test that hangs (a peer process that never answers) fails after a
  # while instead of holding up the whole run.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# suite_version_block(<target> <program>): links the program's version block
# (product name, file version, legal notice, comment; Czech string table,
# code page 1250) into the version section of <target>'s file. Tests link a
# program's block to read the values of a real program of the suite.
function(suite_version_block target program)
  set(copyright "Copyright (C) 2026 Kavrin")
  if(program STREQUAL "lexmara")
    set(product "Lexmara")
    set(version "1.0.0.1")
    set(description "String resource tool")
    set(comments "")
  elseif(program STREQUAL "pixvane")
    set(product "Pixvane")
    set(version "1.0.1.1")
    set(description "Bitmap resource tool")
    set(comments "")
  elseif(program STREQUAL "vistrel")
    set(product "Vistrel")
    set(version "1.0.0.1")
    set(description "Display console")
    set(comments "Pre-release Version")
  else()
    message(FATAL_ERROR "suite_version_block: no version values for ${program}")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND version_block_tool ${out} ${version} ${version}
      "CompanyName=Kavrin"
      "FileDescription=${description}"
      "FileVersion=${version}"
      "InternalName=${program}"
      "LegalCopyright=${copyright}"
      "OriginalFilename=${program}"
      "ProductName=${product}"
      "ProductVersion=${version}"
      "Comments=${comments}"
    DEPENDS version_block_tool
    COMMENT "Version block of ${program}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# suite_program(<name> [CORE_LIBS <libs...>]): one program of the suite in its
# own folder. The logic units (src/u*.cpp) form <name>_core, which builds
# without Qt; the forms, frames and dialogs (frm*, fme*, dlg*) form <name> on
# top of them; src/main.cpp is the program <name>_app, written as the file
# <name> with the program's version block in it.
function(suite_program name)
  cmake_parse_arguments(ARG "" "" "CORE_LIBS" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
  file(GLOB core_sources CONFIGURE_DEPENDS ${src}/u*.cpp)
  add_library(${name}_core STATIC ${core_sources})
  target_link_libraries(${name}_core PUBLIC platform_base ${ARG_CORE_LIBS})

  file(GLOB ui_sources CONFIGURE_DEPENDS ${src}/frm*.cpp ${src}/dlg*.cpp ${src}/fme*.cpp)
  add_library(${name} STATIC ${ui_sources})
  target_link_libraries(${name} PUBLIC ${name}_core platform_ui shared_ui Qt6::Widgets)

  add_executable(${name}_app ${src}/main.cpp)
  set_target_properties(${name}_app PROPERTIES OUTPUT_NAME ${name})
  target_link_libraries(${name}_app PRIVATE ${name})
  # The program file carries its version block, which its about box reads.
  suite_version_block(${name}_app ${name})
endfunction()
