/*
 * Helpers the capture dialogs and panels build their controls with: object names from numeric ids,
 * an OK/Cancel pair, a 16 x 22 pair of arrow buttons that reports a step, and a grid row joining a
 * caption, a NumericEdit and such a spin.
 */
#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

QString IdName(int id) { return QString::number(id); }

void AddOkCancel(QDialog* dialog, QLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    // QDialog::accept is virtual, so an overriding accept such as CSubtractionDlg's runs on OK.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

SpinButtons::SpinButtons(int id, std::function<void(int)> step, QWidget* parent) : QWidget(parent)
{
    setObjectName(IdName(id));
    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing the two 16 x 11 buttons stack to exactly the 16 x 22 the panels
    // give a spin.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setObjectName("up");
    down->setObjectName("down");
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setFixedSize(16, 11);
    down->setFixedSize(16, 11);
    layout->addWidget(up);
    layout->addWidget(down);
    // step is copied into both lambdas, so the caller's function object need not outlive the
    // widget.
    connect(up, &QToolButton::clicked, this, [step] { step(-1); });
    connect(down, &QToolButton::clicked, this, [step] { step(+1); });
}

NumericEdit* AddSpinRow(QGridLayout* grid, int row, const QString& caption, int editId, int spinId,
                        std::function<void(int)> step, int column)
{
    // Caption, edit and spin are parented to the widget the grid is laid out on.
    QWidget* parent = grid->parentWidget();
    // An empty caption leaves the caption column empty; the edit still goes at column + 1 and the
    // spin at column + 2.
    if (!caption.isEmpty())
        grid->addWidget(new QLabel(caption, parent), row, column);
    auto* edit = new NumericEdit(parent);
    edit->setObjectName(IdName(editId));
    edit->setFixedWidth(56);
    grid->addWidget(edit, row, column + 1);
    grid->addWidget(new SpinButtons(spinId, std::move(step), parent), row, column + 2);
    return edit;
}

}  // namespace grapnel
