# Shared build rules: warnings, Qt, tests and precompiled headers.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Sql PrintSupport Test Concurrent)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

add_compile_options(-Wall -Wextra)

# Adds each listed folder that holds a CMakeLists.txt.
function(project_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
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

# project_add_gtest(NAME name SOURCES ... LIBS ... [QT] [LABELS ...] [ENVIRONMENT ...])
# A GoogleTest executable registered with CTest, one CTest entry per test case.
# QT gives the test a QApplication (offscreen) through the shared Qt test main.
function(project_add_gtest)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE platform_qt_test_main)
    project_qt_pch(${T_NAME})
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
  # Tests run through env(1) with their environment: a list handed to the
  # discovered tests' ENVIRONMENT property would keep only its first entry.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QT_QPA_PLATFORM=offscreen;TCP_NODELAY=1;PROJECT_SOURCE_DIR=${CMAKE_SOURCE_DIR};PROJECT_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENVIRONMENT}")
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}")
endfunction()
