#pragma once
// Small pieces the capture dialogs and panels are built from: a pair of arrow
// buttons standing for a spin ("line up" steps -1, "line down" +1), an edit with its
// spin and caption on one row, and the object names the controls carry (their
// dialog ids, so tests and screenshots find them). UI thread.

#include "capture/tools/dialogs/NumericEdit.h"

#include <QtWidgets/QWidget>

#include <functional>

class QDialog;
class QGridLayout;
class QLabel;
class QLayout;

namespace grapnel {

class SpinButtons : public QWidget {
public:
    // step(-1) for the upper arrow (line up), step(+1) for the lower (line down).
    SpinButtons(int id, std::function<void(int step)> step, QWidget* parent);
};

// A caption, a NumericEdit named editId and a spin named spinId in row of grid.
NumericEdit* AddSpinRow(QGridLayout* grid, int row, const QString& caption, int editId, int spinId,
                        std::function<void(int step)> step, int column = 0);

QString IdName(int id);

// "确定" and "取消" buttons bound to the dialog's accept and reject, added to layout.
void AddOkCancel(QDialog* dialog, QLayout* layout);

}  // namespace grapnel
