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

# lumivor_test_code(<target>): a test program's own code is compiled at -O1
# with line tables only (-g1) in a RelWithDebInfo tree. It is assertions and
# fixtures, compiles in about half the time of -O2 -g (GoogleTest's macros are
# most of a test unit's code), and a failure still names file and line. The
# code under test keeps the tree's flags; the sanitizer trees are -O1 -g1
# throughout already.
function(lumivor_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
endfunction()

# lumivor_tests(NAME DEPS <targets...> [ENV <VAR=value...>])
# One test executable per subsystem, made of every tests/*.cpp of the folder
# and of its subfolders (tests stay beside what they test), registered with
# ctest as one test. Each test source sees LUMIVOR_TEST_DATA as the data/
# folder beside it. Nothing without LUMIVOR_TESTS.
# The data folder is a define of a whole target, not of single sources: a
# source with definitions of its own never joins a unity batch (see
# CMAKE_UNITY_BUILD in the top CMakeLists.txt). So the folder's own tests/
# compile in the executable, and each subfolder's tests/ in an object library
# of its own whose objects the executable takes in.
function(lumivor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  if(NOT LUMIVOR_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp)
  if(NOT sources AND NOT sub_sources)
    return()
  endif()
  set(libraries ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libraries})
  target_compile_definitions(${name} PRIVATE LUMIVOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  lumivor_test_code(${name})
  set(dirs)
  foreach(src ${sub_sources})
    get_filename_component(dir ${src} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(dir ${dirs})
    file(RELATIVE_PATH part ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/tests$" "" part ${part})
    string(REPLACE "/" "_" part ${part})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    add_library(${name}_${part} OBJECT ${dir_sources})
    target_link_libraries(${name}_${part} PRIVATE ${libraries})
    target_compile_definitions(${name}_${part} PRIVATE LUMIVOR_TEST_DATA="${dir}/data")
    lumivor_test_code(${name}_${part})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_${part}>)
  endforeach()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# lumivor_unity_batches(): with CMAKE_UNITY_BUILD on, puts the sources of
# every target of the tree into batches of ${LUMIVOR_UNITY_BATCH} by their
# place in the target's list (UNITY_GROUP), so that leaving one source out of
# its batch does not move the others into new company. The sources of
# lumivor_unity_alone are compiled alone: each defines a name local to itself
# (in an anonymous namespace or static) that another source of its batch
# defines as well, or calls a name that such a local one would make
# ambiguous. Called once, at the end of the top CMakeLists.txt.
set(LUMIVOR_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
set(lumivor_unity_alone
    app/crash/tests/recovery_file_test.cpp
    app/shop/explorer_window.cpp
    app/shop/shop_frame.cpp
    app/shop/shop_widget_list.cpp
    app/status_overlay.cpp
    app/tests/session/session_driver.cpp
    app/tests/session/session_screen.cpp
    app/tests/start/window_close.cpp
    app/welcome_splash.cpp
    blocks/render/stroke_grid.cpp
    blocks/types/eyelash_block.cpp
    blocks/types/star_block.cpp
    blocks/types/tests/eyelash_block_test.cpp
    blocks/types/tests/hair_block_test.cpp
    blocks/types/tests/snake_block_test.cpp
    blocks/types/tests/solid_block_test.cpp
    commands/canvas_words.cpp
    commands/display_words.cpp
    commands/effect_words.cpp
    commands/file_words.cpp
    commands/page_words.cpp
    commands/tree_words.cpp
    document/render/tests/paint_thread_test.cpp
    document/render/tests/render_pool_test.cpp
    foundation/curves/tests/curve_outline_test.cpp
    panels/panel_blocks.cpp
    shop/account/publish.cpp
    shop/account/tests/publish_test.cpp
    shop/net/tests/transport_test.cpp
    shop/net/web_client.cpp
    shop/pages/product_list_page.cpp
    shop/pages/shop_page.cpp
    shop/pages/tests/shop_page_test.cpp)

function(lumivor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    lumivor_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(lumivor_unity_batches)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set(alone)
  foreach(path ${lumivor_unity_alone})
    list(APPEND alone ${CMAKE_SOURCE_DIR}/${path})
  endforeach()
  lumivor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    set(index 0)
    foreach(src ${sources})
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      math(EXPR batch "${index} / ${LUMIVOR_UNITY_BATCH}")
      math(EXPR index "${index} + 1")
      if(src IN_LIST alone)
        continue()
      endif()
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${batch})
    endforeach()
  endforeach()
endfunction()
