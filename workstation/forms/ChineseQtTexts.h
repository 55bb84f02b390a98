#pragma once
// The texts Qt itself shows in the workstation's dialogs (the buttons of message
// boxes, the folder and file dialogs, the text fields' context menus), in the
// program's language: a translator installed on the application answers Qt's own
// texts with the Chinese ones the system uses elsewhere ("是", "否", "确定",
// "取消", "选择文件夹"...). Texts it does not know stay as Qt has them, or as
// Qt's own Chinese translation has them when that is installed beside it
// (LoadQtOwnChinese; installed first, so the texts here win where both have one).

#include <QtCore/QTranslator>

class ChineseQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Loads Qt's own Chinese translation of its texts (qtbase_zh_CN in Qt's
// translations folder) into translator; false when it is not installed.
bool LoadQtOwnChinese(QTranslator& translator);
