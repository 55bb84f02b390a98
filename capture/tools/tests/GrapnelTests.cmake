# Tests of the Grapnel control library (included from its CMakeLists).
add_executable(grapnel_uid_probe tests/UidProbe.cpp)
target_link_libraries(grapnel_uid_probe PRIVATE Grapnel)

project_add_gtest(NAME grapnel_control_tests QT
  SOURCES tests/CaptureControlTest.cpp tests/CaptureRecordTest.cpp
  LIBS Grapnel Qt6::Test)
add_dependencies(grapnel_control_tests grapnel_uid_probe)

project_add_gtest(NAME grapnel_dialog_tests QT
  SOURCES tests/SettingsDialogsTest.cpp tests/FrameStripTest.cpp
  LIBS Grapnel Qt6::Test)

project_add_gtest(NAME grapnel_panel_tests QT
  SOURCES tests/CapturePanelTest.cpp tests/DsaPlaybackPanelTest.cpp
  LIBS Grapnel nimbrel_test_support Qt6::Test)
add_dependencies(grapnel_panel_tests Pewterly ControlHost)
