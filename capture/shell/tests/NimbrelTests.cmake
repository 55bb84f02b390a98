# Tests of the Nimbrel control library (included from the shell's CMakeLists).
project_add_gtest(NAME nimbrel_camera_tests QT
  SOURCES tests/CameraShellTest.cpp tests/LiveGeometryTest.cpp
  LIBS Nimbrel nimbrel_test_support Qt6::Test)
add_dependencies(nimbrel_camera_tests Pewterly GrabberLacking GrabberFailing)

project_add_gtest(NAME nimbrel_shell_tests QT
  SOURCES tests/FileShellTest.cpp
  LIBS Nimbrel nimbrel_test_support)
add_dependencies(nimbrel_shell_tests Marrowin08 Marrowin12 ControlHost)
