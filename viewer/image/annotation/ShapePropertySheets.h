#pragma once
// The Qt faces of the shape property sheets: a one-page sheet (CDrawProperty)
// with "确定"/"取消", the pen page (CDrawPenPage: pen size 0..100 with its
// spin box, the area shown for rectangles and ellipses) and the text page
// (CTextInputPage: wording and the colour chooser). Modal, user-interface
// thread; the data classes of ShapeProperties.h carry what they edit.

#include "viewer/image/annotation/ShapeProperties.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;
class QTabWidget;
class QPushButton;

class CDrawProperty : public QDialog {
public:
    explicit CDrawProperty(const QString& caption, QWidget* parent = nullptr);
    void AddPage(QWidget* page, const QString& caption);

protected:
    // Opens centred on its owner's window unless placed by its caller.
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* m_tabs = nullptr;
};

class CDrawPenPage : public QWidget {
public:
    explicit CDrawPenPage(const PenPageData& data, QWidget* parent = nullptr);
    QString Caption() const { return QStringLiteral("定义绘图元素属性"); }
    PenPageData Data() const;
    QSpinBox* SizeBox() const { return m_size; }
    QLineEdit* AreaEdit() const { return m_area; }

private:
    PenPageData m_data;
    QSpinBox* m_size = nullptr;
    QLineEdit* m_area = nullptr;
};

class CTextInputPage : public QWidget {
public:
    explicit CTextInputPage(const TextPageData& data, QWidget* parent = nullptr);
    QString Caption() const { return QStringLiteral("请输入文本"); }
    TextPageData Data() const;
    QLineEdit* TextEdit() const { return m_text; }

private:
    void ChooseColour();

    TextPageData m_data;
    QLineEdit* m_text = nullptr;
    QPushButton* m_colourButton = nullptr;
};
