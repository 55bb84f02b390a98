#pragma once
// The send control's property page: an empty page captioned "General". UI thread.

#include <QtWidgets/QWidget>

class CSendImagePropPage : public QWidget {
public:
    static constexpr const char* kClsid = "{A446AFB0-1768-4CEC-8881-F0E3E3395700}";
    static constexpr const char* kProgId = "KELVANE.SendImagePropPage.1";
    explicit CSendImagePropPage(QWidget* parent = nullptr);
};
