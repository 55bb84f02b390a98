/*
 * Holds the table of the workstation's forms that the main window reaches into: for each form, its
 * name, its caption, the controls it reaches by name, its public variables and its public
 * procedures. WorkstationFormServices returns one function-local static vector, built on the first
 * call. Every caller therefore shares the same entries and the same literal string pointers for
 * the life of the program. The entries are plain literals; nothing here looks up or checks the
 * widgets they name.
 */
#include "workstation/palette/FormServices.h"

const std::vector<FormService>& WorkstationFormServices()
{
    // The language runs this initialisation once, even if threads race to the first call, and
    // never rebuilds it. An entry with empty braces has no controls, variables or procedures that
    // the main window uses.
    static const std::vector<FormService> kForms = {
        {"frmSplash", "", {}, {"LocalLinkTitle"}, {"Form_Unload"}},
        {"login", "用户登录", {"Combo1", "Text2", "Command1"}, {"LoginUserName", "LoginDevice"}, {"Command1_Click"}},
        {"menubar",
         "菜单条",
         {"SSTab1", "Toolbar1", "Toolbar2", "Toolbar4", "Option2_0", "Option2_1", "Option2_2", "Option2_3", "WLName",
          "Command4", "Command6"},
         {"menubar_flags", "CurrButtonStatus", "ButtonIndex", "EvenOpterFlags"},
         {"SetupButtonStatus", "Option2_Click", "Toolbar1Click", "Toolbar2Click", "Toolbar4Click"}},
        {"frmLayout1",
         "图象布局",
         {"picLayoutBack", "Picture1", "VS", "cobRows", "cobCols", "cmdAdd", "cmdDelete", "cmdOK", "cmdCancel"},
         {"LoginDevice"},
         {"Add"}},
        {"frmExam",
         "检查记录单",
         {"Text1_0", "Text1_1", "Text1_2", "Text1_3", "Text1_4", "Combo1", "Option1_0", "Option1_1", "Option1_2",
          "Option2_0", "Option2_1", "Option2_2", "Command6", "Command5", "Command4"},
         {"ExamSheetOpen", "InputMethodIndex"},
         {"FillText", "FillSeries", "FillCompression"}},
        {"frmSend",
         "发送",
         {"SSTab1", "LsvRemote", "LsvRemote1", "CmdSend1", "Command1"},
         {"send_studyuid", "SendDialogOpen"},
         {"AddRow", "SetSubItem"}},
        {"frmDeleteSelect", "删除确认", {"Option1_0", "Option1_1", "Label1", "Label2", "Command1", "Command2"}, {}, {}},
        // The report designer's and the template library's dialogs.
        {"addtitledlg", "在模板库中添加节点", {}, {"oper_type"}, {}},
        {"groupboxdlg", "区域拆分", {}, {}, {}},
        {"fontdlg", "编辑字体表", {"ListView1"}, {"modle_flags", "select_flags"}, {}},
        {"selectvalue", "选变量", {"List1"}, {"select_item"}, {}},
        {"editcontentdlg", "编辑模板代码 ...", {}, {}, {}},
    };
    return kForms;
}
