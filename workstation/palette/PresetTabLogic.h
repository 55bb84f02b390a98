#pragma once
// Tab 2 of the tool palette ("窗宽/窗位") without its window: the device's
// window/level presets in three parallel lists WLName, WLW, WLL read from the
// preset file "data/perset_wl_<device>.wl" through the message link's parameter
// reader, the three text boxes Text1(0-2), "添加", "修改", "删除", and a pick
// applied to the viewer as CallAPI(1, 4, MakeLong(width, level)). The file is
// rewritten whole after every change. Values outside what the viewer's word can
// carry are not applied and refused at "修改" with a message. UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

struct WorkstationState;
class IParamFiles;
class IPaletteViewer;

class PresetTabLogic {
public:
    static inline const QString kNewItem = QStringLiteral("new item");

    PresetTabLogic(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                   std::filesystem::path programFolder);

    // The path of a device's preset file; empty when the device cannot name a file.
    std::filesystem::path PresetPath(const QString& device) const;

    // The palette's tab 2 shown: reloads when the device changed.
    void TabShown();
    // The main window's EvenParam handler: 1320 name, 1321 width, 1322 level. A
    // preset is the name record followed by its width and level records, as the
    // file stores it; it joins the three lists, which stay of one length, once
    // all three arrived. A width or level without a name before it, a second
    // width or level of one preset, and a name that the next name follows before
    // its values arrived are dropped.
    void AddPreset(std::int32_t command, const QString& text);

    // WLName clicked at index i (0 or more).
    void Pick(int index);
    // A change of Text1(i).
    void SetText(int index, const QString& text);
    void Command1_Click();  // "添加"
    void Command2_Click();  // "修改"
    void Command3_Click();  // "删除"

    QString FrameCaption() const { return m_caption; }
    const QStringList& Names() const { return m_names; }
    const QStringList& Widths() const { return m_widths; }
    const QStringList& Levels() const { return m_levels; }
    QString Text(int index) const { return m_texts[static_cast<std::size_t>(index)]; }
    int Selected() const { return m_selected; }
    bool ModifyEnabled() const { return m_modifyEnabled; }
    bool DeleteEnabled() const { return m_deleteEnabled; }
    std::int32_t RememberedWidth() const { return m_width; }
    std::int32_t RememberedLevel() const { return m_level; }

    // The number a text begins with as the viewer takes it; empty when the text
    // does not begin with a number or the value lies outside 32 bits.
    static std::optional<std::int32_t> Number(const QString& text);

    // Runs after every change (the face redraws).
    std::function<void()> changed;

private:
    bool Save();
    void Changed();

    WorkstationState& m_state;
    IPaletteViewer& m_viewer;
    IParamFiles& m_files;
    std::filesystem::path m_programFolder;
    QString m_caption;
    QStringList m_names, m_widths, m_levels;
    // The preset being read: its name, then its width and level as they arrive.
    std::optional<QString> m_pendingName, m_pendingWidth, m_pendingLevel;
    std::array<QString, 3> m_texts;
    int m_selected = -1;
    bool m_modifyEnabled = false;
    bool m_deleteEnabled = false;
    std::int32_t m_width = 0;
    std::int32_t m_level = 0;
};
