#pragma once
// The file-view control FileViewForDICOM: a placeholder that accepts CreateView
// (TRUE, nothing else) and paints a fixed picture, a white area with an inscribed
// ellipse and the word "FILE". User-interface thread only; nothing fails.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"

#include <QWidget>

#include <cstdint>

class CFileViewForDICOMCtrl : public QWidget, public platform::DispatchObject<CFileViewForDICOMCtrl> {
public:
    explicit CFileViewForDICOMCtrl(QWidget* parent = nullptr);

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    bool CreateView(std::int32_t col, std::int32_t row);
    void AboutBox();

    // The picture for a bounds rectangle (also what paintEvent shows).
    static void DrawPicture(QPainter& painter, const QRect& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
