/*
 * Runs the palette's preset tab: named window width/level presets kept as three parallel string
 * lists, read from the device's file and written back whole. TabShown reloads only when the
 * logged-in device has changed, and asks the parameter reader to read the file. The records come
 * back through AddPreset as name, width and level triples. Pick fills the three edit texts and
 * applies usable values to the viewer. Command1 adds a new item, Command2 stores the edited texts
 * and Command3 deletes; the last two both save the file.
 */
#include "workstation/palette/PresetTabLogic.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/palette/IPaletteViewer.h"
#include "workstation/palette/IParamFiles.h"
#include "workstation/palette/ParamFileWriter.h"

#include "message_link/CommandCodes.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/FormNumbers.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QRegularExpression>

namespace {

constexpr std::int32_t kInfoWindowWidth = 8;
constexpr std::int32_t kInfoWindowLevel = 9;
// What MakeLong's two 16-bit halves can carry: a width of at least 1.
constexpr std::int32_t kMinWidth = 1, kMaxWidth = 32767;
constexpr std::int32_t kMinLevel = -32768, kMaxLevel = 32767;

// Both values must fit MakeLong's 16-bit halves, and a width of 0 or below is refused. Example:
// width 400 with level 40 passes, while width 40000 fails.
bool Applicable(std::int32_t width, std::int32_t level)
{
    return width >= kMinWidth && width <= kMaxWidth && level >= kMinLevel && level <= kMaxLevel;
}

}  // namespace

PresetTabLogic::PresetTabLogic(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                               std::filesystem::path programFolder)
    : m_state(state), m_viewer(viewer), m_files(files), m_programFolder(std::move(programFolder))
{
}

std::filesystem::path PresetTabLogic::PresetPath(const QString& device) const
{
    if (!param_file_writer::IsSafeNamePart(device))
        return {};
    // The prefix is used as it stands. An unsafe device name gives an empty path, and then no file
    // is read or written.
    return m_programFolder / "data" / (QStringLiteral("perset_wl_") + device + QStringLiteral(".wl")).toStdString();
}

void PresetTabLogic::TabShown()
{
    // Returning early keeps the lists and the edits across tab switches; only a change of
    // logged-in device resets them.
    if (m_caption == m_state.LoginDevice)
        return;
    m_names.clear();
    m_widths.clear();
    m_levels.clear();
    m_pendingName.reset();
    m_pendingWidth.reset();
    m_pendingLevel.reset();
    m_selected = -1;
    m_deleteEnabled = false;
    m_caption = m_state.LoginDevice;
    // The viewer's current width and level become the values of a new item added by
    // Command1_Click.
    m_width = m_viewer.GetInfo(0, kInfoWindowWidth);
    m_level = m_viewer.GetInfo(0, kInfoWindowLevel);
    const std::filesystem::path path = PresetPath(m_caption);
    // The records arrive through AddPreset during this call, before Changed runs.
    if (!path.empty())
        m_files.EvenParam(QString::fromStdString(path.string()), 0);
    Changed();
}

void PresetTabLogic::AddPreset(std::int32_t command, const QString& text)
{
    using namespace link_commands;
    // A name starts a new triple and discards any half-filled previous one.
    if (command == PARAM_PRESET_NAME) {
        m_pendingName = text;  // a preset still without its values is dropped
        m_pendingWidth.reset();
        m_pendingLevel.reset();
        return;
    }
    // Commands other than width and level are ignored.
    std::optional<QString>* value = command == PARAM_PRESET_WIDTH ? &m_pendingWidth
                                    : command == PARAM_PRESET_LEVEL ? &m_pendingLevel
                                                                    : nullptr;
    // A value with no name before it, or a second width or level for the same name, is dropped.
    if (value == nullptr || !m_pendingName || value->has_value())
        return;
    *value = text;
    // Example: a name followed by width and level, in either order, completes a preset. A name, a
    // width and then another name loses the first preset.
    if (!m_pendingWidth || !m_pendingLevel)
        return;
    m_names << *m_pendingName;
    m_widths << *m_pendingWidth;
    m_levels << *m_pendingLevel;
    m_pendingName.reset();
    m_pendingWidth.reset();
    m_pendingLevel.reset();
    Changed();
}

std::optional<std::int32_t> PresetTabLogic::Number(const QString& text)
{
    // Only text that begins, after blanks and an optional sign, with a digit, a dot followed by a
    // digit, or &H / &O counts as a number. Empty or wordy text is refused rather than read as 0.
    static const QRegularExpression kBeginsWithNumber(QStringLiteral("^[ \\t\\r\\n]*[+-]?(\\d|\\.\\d|&[HhOo])"));
    if (!kBeginsWithNumber.match(text).hasMatch())
        return std::nullopt;
    return platform::CLng(platform::Val(text.toStdString()));
}

void PresetTabLogic::Pick(int index)
{
    if (index < 0 || index >= m_names.size())
        return;
    m_selected = index;
    // Each SetText sets the modify flag and fires changed. A missing width or level for this index
    // gives an empty text.
    SetText(0, m_names[index]);
    SetText(1, index < m_widths.size() ? m_widths[index] : QString());
    SetText(2, index < m_levels.size() ? m_levels[index] : QString());
    m_deleteEnabled = true;
    Changed();
    // A text that begins with no number counts as 0, as the viewer's runtime reads it.
    const std::optional<std::int32_t> width = platform::CLng(platform::Val(m_texts[1].toStdString()));
    const std::optional<std::int32_t> level = platform::CLng(platform::Val(m_texts[2].toStdString()));
    // Values that fail the conversion or the range check are not sent, so the viewer keeps its
    // current window.
    if (!width || !level || !Applicable(*width, *level))
        return;
    m_viewer.CallAPI(1, 4, m_viewer.MakeLong(*width, *level));
}

void PresetTabLogic::SetText(int index, const QString& text)
{
    // Only the three edit texts exist: 0 is the name, 1 the width and 2 the level.
    if (index < 0 || index > 2)
        return;
    m_texts[static_cast<std::size_t>(index)] = text;
    m_modifyEnabled = true;
    Changed();
}

void PresetTabLogic::Command1_Click()
{
    // Only one unsaved new item can exist at a time: a list that already holds kNewItem gets
    // nothing added.
    if (m_names.contains(kNewItem))
        return;
    m_names << kNewItem;
    // Level and width go to separate lists, so all three lists end at the same index as the name.
    m_levels << QString::fromStdString(platform::Str(m_level));
    m_widths << QString::fromStdString(platform::Str(m_width));
    // Picking the new item fills the edits and sends the current width and level back to the
    // viewer.
    Pick(static_cast<int>(m_names.size()) - 1);
}

void PresetTabLogic::Command2_Click()
{
    const int i = m_selected;
    // All three lists must hold the selected index, so the assignments below stay in range.
    if (i < 0 || i >= m_names.size() || i >= m_widths.size() || i >= m_levels.size())
        return;
    // The name must be non-empty and must differ from every other preset's name.
    const QString& name = m_texts[0];
    if (name.isEmpty())
        return;
    for (int k = 0; k < m_names.size(); ++k)
        if (k != i && m_names[k] == name)
            return;
    const std::optional<std::int32_t> width = Number(m_texts[1]);
    const std::optional<std::int32_t> level = Number(m_texts[2]);
    if (!width || !level || !Applicable(*width, *level)) {
        platform::ShowMessage(QStringLiteral("窗宽应为 1 到 32767 的数，窗位应为 -32768 到 32767 的数。"),
                              QStringLiteral("Merevane"));
        return;
    }
    // Every text must encode in GBK, or Save would stop on it. Checking here leaves the lists
    // unchanged on failure.
    if (!platform::QStringToGbk(name) || !platform::QStringToGbk(m_texts[1]) ||
        !platform::QStringToGbk(m_texts[2])) {
        platform::ShowMessage(QStringLiteral("名称中有无法保存的字符。"), QStringLiteral("Merevane"));
        return;
    }
    // The list entry changes only after all checks pass. Save then writes every preset, including
    // an unsaved new item.
    m_names[i] = name;
    m_widths[i] = m_texts[1];
    m_levels[i] = m_texts[2];
    Save();
    Changed();
}

void PresetTabLogic::Command3_Click()
{
    const int i = m_selected;
    if (i < 0 || i >= m_names.size())
        return;
    // Width and level are removed only when present, so the three lists stay index-aligned.
    m_names.removeAt(i);
    if (i < m_widths.size())
        m_widths.removeAt(i);
    if (i < m_levels.size())
        m_levels.removeAt(i);
    // Nothing stays selected after removal, but the edit texts keep the deleted preset's values.
    m_selected = -1;
    m_deleteEnabled = false;
    Save();
    Changed();
}

bool PresetTabLogic::Save()
{
    using namespace link_commands;
    const std::filesystem::path path = PresetPath(m_caption);
    if (path.empty())
        return false;
    std::vector<ParamFileRecord> records;
    // Writing stops at the shortest list, so every triple in the file is complete.
    const qsizetype n = std::min({m_names.size(), m_widths.size(), m_levels.size()});
    for (qsizetype k = 0; k < n; ++k) {
        // A preset not yet stored ("new item" before "修改") goes with the others.
        for (const auto& [code, text] : {std::pair{PARAM_PRESET_NAME, m_names[k]},
                                         std::pair{PARAM_PRESET_WIDTH, m_widths[k]},
                                         std::pair{PARAM_PRESET_LEVEL, m_levels[k]}}) {
            std::optional<ParamFileRecord> r = ParamFileRecord::Text(code, text);
            // A text that GBK cannot hold ends the save without a message, and the file is left
            // untouched.
            if (!r)
                return false;
            records.push_back(std::move(*r));
        }
    }
    // Writes the whole list, or removes the file when the last preset has been deleted.
    const platform::Status status = param_file_writer::Replace(path, records);
    if (!status.ok()) {
        platform::ShowMessage(QStringLiteral("预设窗宽/窗位文件无法保存，原有的文件保持不变。"),
                              QStringLiteral("Merevane"));
        return false;
    }
    return true;
}

void PresetTabLogic::Changed()
{
    if (changed)
        changed();
}
