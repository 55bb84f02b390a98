# Shared build rules: warnings, Qt, tests and precompiled headers.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Sql PrintSupport Test Concurrent)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(Dependencies)
include(IncludeRoots)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

add_compile_options(-Wall -Wextra)
# Linked with lld (checked in Dependencies): most of a build from a warm compiler
# cache is linking, and lld does it several times faster.
add_link_options(-fuse-ld=lld)

# PROJECT_SANITIZE: a list of sanitizers built into every target (scripts/sanitize
# runs the suites with them): address,undefined or thread. Empty by default.
set(PROJECT_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
if(PROJECT_SANITIZE)
  string(REPLACE "," ";" project_sanitizers "${PROJECT_SANITIZE}")
  if("thread" IN_LIST project_sanitizers AND "address" IN_LIST project_sanitizers)
    message(FATAL_ERROR "PROJECT_SANITIZE: thread cannot be combined with address")
  endif()
  string(REPLACE ";" "," project_sanitizers "${project_sanitizers}")
  add_compile_options(-fsanitize=${project_sanitizers} -fno-omit-frame-pointer)
  if("${PROJECT_SANITIZE}" MATCHES "undefined")
    # A reported undefined behaviour fails the run instead of printing and going on.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if("${PROJECT_SANITIZE}" MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 with AddressSanitizer warns that std::regex's own std::function
    # members "may be used uninitialized" wherever a regex is built (GCC bug
    # 105616): a false warning from the standard library, not of our code.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The sources tell a sanitized build by GCC's macros, which clang 14 does not
    # define: given here for clang alike.
    if("${PROJECT_SANITIZE}" MATCHES "address")
      add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
    if("${PROJECT_SANITIZE}" MATCHES "thread")
      add_compile_definitions(__SANITIZE_THREAD__=1)
    endif()
  endif()
  add_link_options(-fsanitize=${project_sanitizers})
endif()

# Adds each listed folder; a folder without its CMakeLists.txt stops the configure.
function(project_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Precompiled Qt headers for a target that uses Qt.
function(project_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject>
    <QtCore/QString>
    <QtCore/QByteArray>
    <QtCore/QList>
    <QtCore/QTimer>
    <string>
    <vector>
    <memory>
    <functional>)
endfunction()

# A test command on a virtual screen of its own:
#   ${PROJECT_ON_VIRTUAL_SCREEN} WIDTHxHEIGHT COMMAND [ARGS...]
# starts a private Xvfb, runs the command with DISPLAY set and its Qt programs on
# xcb (whatever platform the environment around ctest names) and stops the server.
set(PROJECT_ON_VIRTUAL_SCREEN /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/testing/xvfb_screen.py run)

# project_add_gtest(NAME name SOURCES ... LIBS ... [QT] [LABELS ...] [ENVIRONMENT ...]
#                   [TIMEOUT s] [SHARDS n])
# A GoogleTest executable registered with CTest as one entry, or as n entries
# (name.0 ... name.n-1) that each run one GoogleTest shard, so CTest can spread a
# long suite over the cores.
# QT gives the test a QApplication (offscreen) through the shared Qt test main.
function(project_add_gtest)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    # No precompiled header here: a test has too few sources to repay one.
    target_link_libraries(${T_NAME} PRIVATE platform_qt_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # One CTest entry per executable (or shard): a suite's fixtures are made once
  # per run, and GoogleTest's own output names every failing case.
  set(T_COMMAND /usr/bin/env QT_QPA_PLATFORM=offscreen TCP_NODELAY=1
      PROJECT_SOURCE_DIR=${CMAKE_SOURCE_DIR} PROJECT_BINARY_DIR=${CMAKE_BINARY_DIR} ${T_ENVIRONMENT})
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} $<TARGET_FILE:${T_NAME}> --gtest_brief=1)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    math(EXPR T_LAST_SHARD "${T_SHARDS} - 1")
    foreach(shard RANGE ${T_LAST_SHARD})
      add_test(NAME ${T_NAME}.${shard}
        COMMAND ${T_COMMAND} GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${shard}
          $<TARGET_FILE:${T_NAME}> --gtest_brief=1)
      set_tests_properties(${T_NAME}.${shard} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    endforeach()
  endif()
endfunction()
