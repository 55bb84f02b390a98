#pragma once
// The splash box frmSplash: a frameless picture window centred on the screen,
// owned by the main window, showing the start-up picture (400 x 300, 24 bits per
// pixel, drawn by the program). A character key or any mouse button unloads it:
// it hides at once and Unloaded follows once; its owner destroys it (tearing its
// window down costs a round trip to the X server, which the owner keeps off the
// start-up road). UI thread only.

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class CSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit CSplashForm(QWidget* owner);

    // The start-up picture.
    static QImage StartupPicture();
    // Unloads the box (as a key or a click does).
    void Unload();

signals:
    void Unloaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    bool m_unloaded = false;
};
