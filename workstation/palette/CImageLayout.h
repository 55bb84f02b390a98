#pragma once
// The layout cell ImageLayout ("Merevane.ImageLayout") on screen: a picture of
// one screen layout, rows × cols bands with the caption "r×c", drawn from
// ImageLayoutGeometry at 15 twips a pixel; ReverseLayout switches between the
// selected and normal looks; a click takes the selected look and then raises
// Click, a double click raises DoubleClick. rows and cols are saved in a property
// bag under "Rows" and "Cols" (default 1) and kept within 1-9. UI thread only.

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <cstdint>

class CImageLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTwipsPerPixel = 15.0;

    explicit CImageLayout(QWidget* parent = nullptr);

    std::int32_t rows() const { return m_rows; }
    void setRows(std::int32_t value);
    std::int32_t cols() const { return m_cols; }
    void setCols(std::int32_t value);
    void ReverseLayout(bool selected);
    bool Selected() const { return m_selected; }

    void ReadProperties(const QVariantMap& bag);
    void WriteProperties(QVariantMap& bag) const;

signals:
    void Click();
    void DoubleClick();
    void LostFocus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::int32_t m_rows = 1;
    std::int32_t m_cols = 1;
    bool m_selected = false;
};
