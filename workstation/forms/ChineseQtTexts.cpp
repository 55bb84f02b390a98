/*
 * Answers Qt's own user-interface texts with Chinese ones from a fixed table, found by the exact
 * pair of translation context and source text. The translator's translate walks the table on each
 * request. An empty answer lets Qt fall back to the next installed translator or to its English
 * source. LoadQtOwnChinese fills a separate, ordinary translator with Qt's shipped Chinese
 * catalogue, which covers the texts the table lacks.
 */
#include "workstation/forms/ChineseQtTexts.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>

#include <cstring>

namespace {

// One table row: the context Qt passes (the Qt class that shows the text), the source text exactly
// as Qt writes it including its "&" mnemonic marker, and the Chinese answer in UTF-8. The same
// English text under two contexts needs two rows, as "&Undo" does for QLineEdit and
// QWidgetTextControl.
struct Text {
    const char* context;
    const char* source;
    const char* chinese;
};

// Qt's own texts by the class that shows them.
const Text kTexts[] = {
    // Standard buttons of message boxes and button boxes.
    {"QPlatformTheme", "OK", "确定"},
    {"QPlatformTheme", "Save", "保存"},
    {"QPlatformTheme", "Save All", "全部保存"},
    {"QPlatformTheme", "Open", "打开"},
    {"QPlatformTheme", "&Yes", "是"},
    {"QPlatformTheme", "Yes to &All", "全部是"},
    {"QPlatformTheme", "&No", "否"},
    {"QPlatformTheme", "N&o to All", "全部否"},
    {"QPlatformTheme", "Abort", "终止"},
    {"QPlatformTheme", "Retry", "重试"},
    {"QPlatformTheme", "Ignore", "忽略"},
    {"QPlatformTheme", "Close", "关闭"},
    {"QPlatformTheme", "Cancel", "取消"},
    {"QPlatformTheme", "Discard", "放弃"},
    {"QPlatformTheme", "Help", "帮助"},
    {"QPlatformTheme", "Apply", "应用"},
    {"QPlatformTheme", "Reset", "重置"},
    {"QPlatformTheme", "Restore Defaults", "恢复默认值"},
    {"QGnomeTheme", "&OK", "确定"},
    {"QGnomeTheme", "&Save", "保存"},
    {"QGnomeTheme", "&Cancel", "取消"},
    {"QGnomeTheme", "&Close", "关闭"},
    {"QGnomeTheme", "Close without Saving", "不保存并关闭"},
    {"QMessageBox", "Show Details...", "显示详细信息..."},
    {"QMessageBox", "Hide Details...", "隐藏详细信息..."},
    // The folder and file dialogs.
    {"QFileDialog", "Find Directory", "选择文件夹"},
    {"QFileDialog", "Open", "打开"},
    {"QFileDialog", "Save As", "另存为"},
    {"QFileDialog", "&Open", "打开(&O)"},
    {"QFileDialog", "&Choose", "选择(&C)"},
    {"QFileDialog", "&Save", "保存(&S)"},
    {"QFileDialog", "Directory:", "文件夹："},
    {"QFileDialog", "File &name:", "文件名(&N)："},
    {"QFileDialog", "Look in:", "查找范围："},
    {"QFileDialog", "Files of type:", "文件类型："},
    {"QFileDialog", "Back", "后退"},
    {"QFileDialog", "Go back", "后退"},
    {"QFileDialog", "Forward", "前进"},
    {"QFileDialog", "Go forward", "前进"},
    {"QFileDialog", "Parent Directory", "上一级"},
    {"QFileDialog", "Go to the parent directory", "转到上一级文件夹"},
    {"QFileDialog", "Create New Folder", "新建文件夹"},
    {"QFileDialog", "Create a New Folder", "新建一个文件夹"},
    {"QFileDialog", "List View", "列表"},
    {"QFileDialog", "Change to list view mode", "以列表显示"},
    {"QFileDialog", "Detail View", "详细信息"},
    {"QFileDialog", "Change to detail view mode", "以详细信息显示"},
    {"QFileDialog", "Sidebar", "侧栏"},
    {"QFileDialog", "List of places and bookmarks", "位置和书签"},
    {"QFileDialog", "Files", "文件"},
    {"QFileDialog", "Directories", "文件夹"},
    {"QFileDialog", "All Files (*)", "所有文件 (*)"},
    {"QFileDialog", "&Rename", "重命名(&R)"},
    {"QFileDialog", "&Delete", "删除(&D)"},
    {"QFileDialog", "Show &hidden files", "显示隐藏的文件(&H)"},
    {"QFileDialog", "&New Folder", "新建文件夹(&N)"},
    {"QFileDialog", "New Folder", "新建文件夹"},
    {"QFileDialog", "Recent Places", "最近的位置"},
    {"QFileDialog", "My Computer", "我的电脑"},
    {"QFileDialog", "Computer", "计算机"},
    {"QFileSystemModel", "Name", "名称"},
    {"QFileSystemModel", "Size", "大小"},
    {"QFileSystemModel", "Type", "类型"},
    {"QFileSystemModel", "Date Modified", "修改日期"},
    {"QFileSystemModel", "My Computer", "我的电脑"},
    {"QFileSystemModel", "Computer", "计算机"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "Unknown", "未知"},
    {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
    // The context menus of the text fields.
    {"QLineEdit", "&Undo", "撤销(&U)"},
    {"QLineEdit", "&Redo", "重做(&R)"},
    {"QLineEdit", "Cu&t", "剪切(&T)"},
    {"QLineEdit", "&Copy", "复制(&C)"},
    {"QLineEdit", "&Paste", "粘贴(&P)"},
    {"QLineEdit", "Delete", "删除"},
    {"QLineEdit", "Select All", "全选"},
    {"QWidgetTextControl", "&Undo", "撤销(&U)"},
    {"QWidgetTextControl", "&Redo", "重做(&R)"},
    {"QWidgetTextControl", "Cu&t", "剪切(&T)"},
    {"QWidgetTextControl", "&Copy", "复制(&C)"},
    {"QWidgetTextControl", "Copy &Link Location", "复制链接地址(&L)"},
    {"QWidgetTextControl", "&Paste", "粘贴(&P)"},
    {"QWidgetTextControl", "Delete", "删除"},
    {"QWidgetTextControl", "Select All", "全选"},
};

}  // namespace

// Qt calls this for every text it translates, so the answer is a linear scan of the table with the
// first matching row winning. The disambiguation and the plural count are ignored, so every
// variant of a source text gets the same Chinese text.
QString ChineseQtTexts::translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                                  int /*n*/) const
{
    // strcmp must not see a null pointer, so a request without context or source counts as
    // unknown.
    if (!context || !sourceText)
        return QString();
    // Both comparisons are exact and case-sensitive: a QGnomeTheme request for "&OK" matches only
    // its own row, never QPlatformTheme's "OK", and a source differing by one "&" finds nothing.
    for (const Text& text : kTexts)
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromUtf8(text.chinese);
    // An empty string means "not translated here", which is what lets another translator or Qt's
    // source text take over.
    return QString();
}

// QTranslator::load with a locale builds file names from the prefix "qtbase", the separator "_"
// and the locale's language names, and searches Qt's configured translations folder. It returns
// false when no such catalogue loads, and the translator is then left empty.
bool LoadQtOwnChinese(QTranslator& translator)
{
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
