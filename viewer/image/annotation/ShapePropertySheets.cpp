/*
 * Builds the Qt widgets of the shape property sheets. CDrawProperty is a dialog with a tab widget
 * above accept and cancel buttons, and pages are added as tabs. Each page keeps a copy of the data
 * it was given. Its Data() returns that copy with the fields its widgets edit overwritten, so
 * values it does not edit, such as the area, pass through unchanged.
 */
#include "viewer/image/annotation/ShapePropertySheets.h"

#include "platform/loop/WindowPlacement.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

CDrawProperty::CDrawProperty(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDrawProperty::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows coming from the window system, such as restoring a minimised window, are spontaneous
    // and leave the placement alone.
    if (!event->spontaneous()) platform::CentreOnOwnerUnlessPlaced(*this);
}

void CDrawProperty::AddPage(QWidget* page, const QString& caption) { m_tabs->addTab(page, caption); }

CDrawPenPage::CDrawPenPage(const PenPageData& data, QWidget* parent) : QWidget(parent), m_data(data) {
    auto* layout = new QVBoxLayout(this);
    auto* line = new QGroupBox(QStringLiteral("线"), this);
    auto* lineForm = new QFormLayout(line);
    m_size = new QSpinBox(line);
    // The object names are the dialog's control numbers, by which findChild can look the widgets
    // up.
    m_size->setObjectName(QStringLiteral("102"));
    m_size->setRange(0, 100);
    m_size->setValue(int(std::min(100u, data.penSize)));
    lineForm->addRow(QStringLiteral("笔尖大小"), m_size);
    layout->addWidget(line);
    auto* face = new QGroupBox(QStringLiteral("面"), this);
    auto* faceForm = new QFormLayout(face);
    m_area = new QLineEdit(QString::number(data.area, 'g', 6), face);
    m_area->setObjectName(QStringLiteral("1002"));
    // The area is for display only, and is greyed out when the data says it does not apply.
    m_area->setReadOnly(true);
    m_area->setEnabled(data.areaEnabled);
    faceForm->addRow(m_area);
    layout->addWidget(face);
}

PenPageData CDrawPenPage::Data() const {
    PenPageData data = m_data;
    data.penSize = unsigned(m_size->value());
    return data;
}

CTextInputPage::CTextInputPage(const TextPageData& data, QWidget* parent) : QWidget(parent), m_data(data) {
    auto* layout = new QVBoxLayout(this);
    m_text = new QLineEdit(data.text, this);
    m_text->setObjectName(QStringLiteral("1001"));
    layout->addWidget(m_text);
    m_colourButton = new QPushButton(QStringLiteral("选择文字色彩"), this);
    m_colourButton->setObjectName(QStringLiteral("1000"));
    layout->addWidget(m_colourButton);
    connect(m_colourButton, &QPushButton::clicked, this, &CTextInputPage::ChooseColour);
}

void CTextInputPage::ChooseColour() {
    const QColor chosen = QColorDialog::getColor(ToQColor(m_data.colour), this);
    if (chosen.isValid())
        m_data.colour = ColorRef(chosen.red()) | (ColorRef(chosen.green()) << 8) | (ColorRef(chosen.blue()) << 16);
}

TextPageData CTextInputPage::Data() const {
    TextPageData data = m_data;
    data.text = m_text->text();
    return data;
}
