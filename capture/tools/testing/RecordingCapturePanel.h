#pragma once
// A capture panel double for the control's tests: records every notice with its
// argument (code 4's frame as given) and hands out no camera unless told to.

#include "capture/tools/control/ICapturePanel.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <utility>
#include <vector>

namespace grapnel {

class RecordingCapturePanel : public QWidget, public ICapturePanel {
public:
    explicit RecordingCapturePanel(QWidget* parent) : QWidget(parent) {}
    QWidget* Widget() override { return this; }
    ICameraShell* Camera() override { return camera; }
    void Notify(CaptureNotify code, std::intptr_t arg) override { notices.emplace_back(int(code), arg); }
    void Retire() override { retired = true; }

    ICameraShell* camera = nullptr;
    std::vector<std::pair<int, std::intptr_t>> notices;
    bool retired = false;
};

}  // namespace grapnel
