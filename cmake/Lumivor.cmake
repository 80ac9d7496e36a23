# Helpers shared by the subsystem folders.

# lumivor_library(NAME [SHARED] [SUBDIRS <folders...>] DEPS <targets...>)
# Builds every *.cpp directly in the calling folder (and in the named
# subfolders) into one library. The repository root is the include root:
# headers are included as "foundation/text/x.h".
function(lumivor_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir ${ARG_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# lumivor_tests(NAME DEPS <targets...> [ENV <VAR=value...>])
# One test executable per subsystem, made of every tests/*.cpp of the folder
# and of its subfolders (tests stay beside what they test), registered with
# ctest as one test. Each test source sees LUMIVOR_TEST_DATA as the data/
# folder beside it. Nothing without LUMIVOR_TESTS.
function(lumivor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  if(NOT LUMIVOR_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  foreach(src ${sources})
    get_filename_component(dir ${src} DIRECTORY)
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS LUMIVOR_TEST_DATA="${dir}/data")
  endforeach()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()
