// Shows the template code editor on the X server for dialog_screen.py: a template
// with two choice objects in the real content control, the caret put in the first
// object so its options list shows. Prints the rectangles to read, the words they
// must show and "shot editor" once drawn.
// usage: TemplateEditorShow

#include "workstation/template_editor/CEditContentDlg.h"
#include "workstation/template_editor/TemplateEditorOpener.h"

#include "workstation/library/FoliumContentAdapter.h"
#include "platform/testsupport/ShowProtocol.h"

#include "outside/report_controls/folium/CReportContentCtrl.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <iostream>
#include <string>

using show_protocol::Rect;
using show_protocol::Settle;
using show_protocol::Shot;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(15);
    QApplication::setFont(font);

    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Quorvel"));
    owner.setGeometry(0, 0, 200, 100);
    owner.show();
    CReportContentCtrl control;
    control.SetTemplateCode(QStringLiteral("肝脏@@大小正常^体积增大^体积缩小@@，\n胆囊@@未见异常^壁增厚@@。"));
    FoliumContentAdapter content(control);
    TemplateEditorOpener opener(content, &owner);
    opener.OpenTemplateEditor(QString());
    CEditContentDlg* dlg = opener.Editor();
    Settle({dlg});
    QTextCursor cursor = dlg->Text1()->textCursor();
    cursor.setPosition(6);
    dlg->Text1()->setTextCursor(cursor);
    QTest::mouseRelease(dlg->Text1()->viewport(), Qt::LeftButton, {}, dlg->Text1()->cursorRect(cursor).center());
    Settle({dlg});

    Rect("window", dlg);
    Rect("list", dlg->List1());
    Rect("code", dlg->Text1());
    Rect("insertObject", dlg->Button("Command6"));
    Rect("insertLiteral", dlg->Button("Command5"));
    Rect("save", dlg->Button("Command1"));
    std::printf("expect editor window 摸板源代码 选项编辑\n");
    std::printf("expect editor list 大小正常 体积增大 体积缩小\n");
    std::printf("expect editor code 肝脏@@大小正常\n");
    std::printf("expect editor insertObject 插入选择对象\n");
    std::printf("expect editor insertLiteral 插入字串对象\n");
    std::printf("expect editor save 保存\n");
    Shot("editor");
    return dlg->List1()->count() == 3 ? 0 : 1;
}
