#pragma once
// The property pages of the two controls: dialogs 200 (page tabs) and 201 (study
// tabs), both without controls. UI thread.

#include <QtWidgets/QWidget>

class CPageLablePropPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 200;
    explicit CPageLablePropPage(QWidget* parent = nullptr);
};

class CStudyPageLablePropPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 201;
    explicit CStudyPageLablePropPage(QWidget* parent = nullptr);
};
