#pragma once
// What the print settings dialog does, without its face: the members of the
// dialog (output, eight film indices, the layout being edited, the printer's
// address) and the handlers of its controls. Layout edits act on the
// configuration's list at once; the header takes the other values on Ok only.
// User-interface thread; bad input (an unknown index, a text GBK cannot hold) is
// refused or cut, never an error.

#include "viewer/controls/print/PrintConfigFile.h"

#include <QString>
#include <QStringList>

class PrintSettingsLogic {
public:
    // Entries of the combos, index 0 first.
    static QStringList MediumEntries();
    static QStringList DestinationEntries();
    static QStringList MagnificationEntries();
    static QStringList PriorityEntries();
    static QStringList OrientationEntries();
    static QStringList FilmSizeEntries();
    static QStringList PrintTypeEntries();
    static QStringList TrimEntries();
    static QStringList GridEntries();  // "1" … "16"
    static inline const QString kNewLayoutName = QStringLiteral("新配置项");

    // Takes the header's values; no layout chosen yet.
    explicit PrintSettingsLogic(PrintConfig& config);

    // The dialog opening: the list filled, the first layout shown and selected.
    void Open();

    // Handlers.
    void SetOutput(int output);
    void TitleChanged(const QString& title);
    void RowChanged(int rowIndex);
    void ColumnChanged(int columnIndex);
    void SelectionChanged(int listIndex);
    void AddLayout();
    void ModifyLayout();
    void DeleteLayout();
    void Ok();

    // Members the face shows and sets.
    int output = 0;
    int medium = 0, destination = 0, magnification = 0, priority = 0;
    int orientation = 0, filmSize = 0, printType = 0, trim = 0;
    int columnIndex = -1;
    int rowIndex = -1;
    int listIndex = -1;
    QString layoutTitle;
    QString host;
    QString port;
    QString calledTitle;

    QStringList Entries() const { return m_entries; }
    bool DeleteEnabled() const { return m_deleteEnabled; }
    bool ModifyEnabled() const { return m_modifyEnabled; }

    // The port text's leading decimal digits; 0 when there are none or the value
    // is no TCP port (outside 1-65535).
    static std::int32_t ParsePort(const QString& text);

private:
    int FindEntry(const QString& title) const;  // exact, letter case ignored; -1 none
    bool IndexValid() const { return listIndex >= 0 && listIndex < int(m_config.layouts.size()); }
    void ShowRecord(int index);

    PrintConfig& m_config;
    QStringList m_entries;
    bool m_deleteEnabled = false;
    bool m_modifyEnabled = false;
};

// A header text or record name as the dialog shows it, and back (cut to the
// field's width less one byte at a whole GBK character).
QString FieldText(const char* field, std::size_t size);
void SetFieldText(char* field, std::size_t size, const QString& text);
