# Tests of the Nimbrel control library (included from the shell's CMakeLists).
project_add_gtest(NAME nimbrel_camera_tests QT
  SOURCES tests/CameraShellTest.cpp tests/LiveGeometryTest.cpp tests/LivePixelsTest.cpp
  LIBS Nimbrel nimbrel_test_support Qt6::Test)
add_dependencies(nimbrel_camera_tests Pewterly GrabberLacking GrabberFailing)
# The test grabber's pattern (a header of the loadable module, which nothing links).
project_expose_folder(nimbrel_camera_tests outside/frame_grabber)

project_add_gtest(NAME nimbrel_shell_tests QT
  SOURCES tests/FileShellTest.cpp
  LIBS Nimbrel nimbrel_test_support)
add_dependencies(nimbrel_shell_tests Marrowin08 Marrowin12 ControlHost)

# The camera shell and the file shell under a real X server: the live picture's
# pattern found in a screenshot where the window centres it, plain and mirrored.
add_test(NAME nimbrel_live_window_xvfb
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/live_window_xvfb.py ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(nimbrel_live_window_xvfb PROPERTIES LABELS xvfb TIMEOUT 600)

# The camera shell's tests once more on a real X server.
add_test(NAME nimbrel_camera_tests_xvfb
  COMMAND ${PROJECT_ON_VIRTUAL_SCREEN} 1024x768
          /usr/bin/env PROJECT_SOURCE_DIR=${CMAKE_SOURCE_DIR} PROJECT_BINARY_DIR=${CMAKE_BINARY_DIR}
          $<TARGET_FILE:nimbrel_camera_tests> --gtest_brief=1)
set_tests_properties(nimbrel_camera_tests_xvfb PROPERTIES LABELS xvfb TIMEOUT 120)

# Two real processes stamping files into one folder, one started again and again
# (its clean-up running each time): no write lost.
add_executable(shell_writer_probe tests/ShellWriterProbe.cpp)
target_link_libraries(shell_writer_probe PRIVATE nimbrel_dicom nimbrel_test_support)
add_test(NAME nimbrel_two_writers_tests
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/platform/settings/tests/two_writers.py $<TARGET_FILE:shell_writer_probe>)
set_tests_properties(nimbrel_two_writers_tests PROPERTIES LABELS peer TIMEOUT 1500)
