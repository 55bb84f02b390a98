# Tests of the Grapnel control library (included from its CMakeLists).
add_executable(grapnel_uid_probe tests/UidProbe.cpp)
target_link_libraries(grapnel_uid_probe PRIVATE Grapnel)

project_add_gtest(NAME grapnel_control_tests QT
  SOURCES tests/CaptureControlTest.cpp tests/CaptureRecordTest.cpp tests/GrabSequenceTest.cpp
    tests/WriteProblemTest.cpp
  LIBS Grapnel grapnel_test_tools Qt6::Test)
add_dependencies(grapnel_control_tests grapnel_uid_probe)

project_add_gtest(NAME grapnel_dialog_tests QT
  SOURCES tests/SettingsDialogsTest.cpp tests/FrameStripTest.cpp tests/FootSwitchTest.cpp
  LIBS Grapnel Qt6::Test)

project_add_gtest(NAME grapnel_panel_tests QT
  SOURCES tests/CapturePanelTest.cpp tests/DsaPlaybackPanelTest.cpp tests/CaptureSaverTest.cpp
  LIBS Grapnel grapnel_test_tools nimbrel_test_support Qt6::Test platform_test_support)
# The panels' shared fixture beside the tests.
project_expose_folder(grapnel_panel_tests capture/tools/tests)
add_dependencies(grapnel_panel_tests Pewterly Marrowin08 ControlHost)

# Every window of the library on a real X server: screenshots checked for the live
# picture, the strip's red numbers and the captions (tesseract chi_sim).
add_executable(grapnel_show tests/GrapnelShow.cpp)
target_link_libraries(grapnel_show PRIVATE Grapnel platform_show_protocol)
add_dependencies(grapnel_show Pewterly)
add_test(NAME grapnel_panels_xvfb
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/panels_xvfb.py ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(grapnel_panels_xvfb PROPERTIES LABELS xvfb TIMEOUT 300)
