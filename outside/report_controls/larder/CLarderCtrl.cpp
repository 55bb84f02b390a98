/*
 * Implements the record control by forwarding each automation method to the one
 * larder::LarderRecord held in m_record. File paths go through report_files::HostPath first, and
 * file failures are logged through Logged and returned as false. The dispatch table binds DISPIDs
 * 1 to 14 to these methods, with small lambdas for the three that receive QString pointers.
 * ShowItem, EnumItems and LoadLibraryEntry raise the events declared in EventDecls through
 * FireEvent. AddFolder and DeletePath work on the filesystem directly, but only on paths that
 * larder::PathInsideDataFolder accepts.
 */
#include "outside/report_controls/larder/CLarderCtrl.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "outside/report_controls/larder/DataFolderGuard.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Logs only a failure, with the label and path, and returns status.ok(), so callers can return its
// result directly.
bool Logged(const platform::Status& status, const char* what, const QString& path)
{
    if (!status.ok())
        LOG_WARNING(what << " " << path.toStdString() << ": " << status.text());
    return status.ok();
}

}  // namespace

const platform::DispatchTable& CLarderCtrl::Dispatch()
{
    using C = CLarderCtrl;
    // The static table is built once, on the first call, and is shared by every instance.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Method(1, "Reset", &C::Reset)
            .Method(2, "LoadTemplate", &C::LoadTemplate)
            .Method(3, "ItemIndex", [](C& c, QString* name) { return c.ItemIndex(*name); })
            .Method(4, "SetItemValue", &C::SetItemValue)
            .Method(5, "ShowItem", &C::ShowItem)
            .Method(6, "GetValue", &C::GetValue)
            .Method(7, "SetField", &C::SetField)
            .Method(8, "EnumItems", &C::EnumItems)
            .Method(9, "SaveRecord", [](C& c, QString* path) { return c.SaveRecord(*path); })
            .Method(10, "LoadRecord", [](C& c, QString* path) { return c.LoadRecord(*path); })
            .Method(11, "SaveLibraryEntry", &C::SaveLibraryEntry)
            .Method(12, "LoadLibraryEntry", &C::LoadLibraryEntry)
            .Method(13, "AddFolder", &C::AddFolder)
            .Method(14, "DeletePath", &C::DeletePath)
            .Build();
    return table;
}

const platform::EventSet& CLarderCtrl::EventDecls()
{
    using platform::VarType;
    // Each argument type list follows the order that FireEvent passes: ItemListed(name, kind,
    // index), ValueShown(name, value), and ValueAssigned(name, value, index, kind, 0).
    static const platform::EventSet events{
        {kItemListed, "ItemListed", {VarType::BStr, VarType::I4, VarType::I4}},
        {kValueShown, "ValueShown", {VarType::BStr, VarType::BStr}},
        {kValueAssigned, "ValueAssigned",
         {VarType::BStr, VarType::BStr, VarType::I4, VarType::I4, VarType::I4}}};
    return events;
}

void CLarderCtrl::Reset() { m_record.Reset(); }

bool CLarderCtrl::LoadTemplate(const QString& path)
{
    std::vector<larder::ItemDefinition> items;
    if (!Logged(larder::ReadItemDefinitions(report_files::HostPath(path), items),
                "item definitions refused:", path))
        return false;
    m_record.SetDefinitions(std::move(items));
    return true;
}

std::int32_t CLarderCtrl::ItemIndex(const QString& name) { return m_record.ItemIndex(name); }

// The second argument is accepted for the interface and ignored.
void CLarderCtrl::SetItemValue(std::int32_t index, std::int32_t, const QString& value)
{
    m_record.SetItemValue(index, value);
}

void CLarderCtrl::ShowItem(std::int32_t index)
{
    // The index is 1-based. With two definitions, index 2 shows Definitions()[1], while 0 or 3
    // raises nothing.
    if (index < 1 || index > static_cast<std::int32_t>(m_record.Definitions().size()))
        return;
    FireEvent(kValueShown, m_record.Definitions()[index - 1].name, m_record.ItemValue(index));
}

QString CLarderCtrl::GetValue(const QString& name, std::int32_t n)
{
    // With an empty name, field n is returned. Otherwise n is ignored.
    return name.isEmpty() ? m_record.Field(n) : m_record.ValueByName(name);
}

void CLarderCtrl::SetField(std::int32_t n, const QString& value)
{
    // n = -1 is special: with an empty value it clears the record, and with any other value it
    // does nothing at all.
    if (n == -1) {
        if (value.isEmpty())
            m_record.Clear();
        return;
    }
    m_record.SetField(n, value);
}

void CLarderCtrl::EnumItems(std::int32_t kind)
{
    // A copy: a handler may call back into the control while the list is walked.
    const std::vector<larder::ItemDefinition> items = m_record.Definitions();
    // The index is reported 1-based, matching ItemIndex and ShowItem.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == kind)
            FireEvent(kItemListed, items[i].name, items[i].kind, static_cast<std::int32_t>(i) + 1);
}

bool CLarderCtrl::SaveRecord(const QString& path)
{
    return Logged(m_record.SaveRecord(report_files::HostPath(path)), "record not saved:", path);
}

bool CLarderCtrl::LoadRecord(const QString& path)
{
    return Logged(m_record.LoadRecord(report_files::HostPath(path)), "record refused:", path);
}

bool CLarderCtrl::SaveLibraryEntry(const QString& path, std::int32_t)
{
    return Logged(m_record.SaveStandardReport(report_files::HostPath(path)),
                  "standard report not saved:", path);
}

bool CLarderCtrl::LoadLibraryEntry(const QString& path)
{
    // Assignments are only collected inside the load callback. Their events are raised after
    // LoadStandardReport has returned, including any collected before a failure.
    std::vector<std::tuple<QString, QString, int>> assigned;
    const bool ok = Logged(m_record.LoadStandardReport(
                               report_files::HostPath(path),
                               [&](const QString& name, const QString& value, int index) {
                                   assigned.emplace_back(name, value, index);
                               }),
                           "standard report refused:", path);
    for (const auto& [name, value, index] : assigned)
        FireEvent(kValueAssigned, name, value, static_cast<std::int32_t>(index),
                  static_cast<std::int32_t>(m_record.Definitions()[index - 1].kind), 0);
    return ok;
}

bool CLarderCtrl::AddFolder(const QString& parent, const QString& name)
{
    // The parent must lie inside the data folder and the name must be a single safe file name, or
    // nothing is created.
    const std::string utf8 = name.toStdString();
    std::optional<fs::path> base = larder::PathInsideDataFolder(parent, true);
    if (!base || !platform::IsSafeFileName(utf8)) {
        LOG_WARNING("folder refused: " << parent.toStdString() << " / " << utf8);
        return false;
    }
    std::error_code ec;
    const fs::path folder = *base / utf8;
    // An existing folder counts as success. The error_code overloads report failures through ec
    // instead of throwing.
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    if (ec)
        LOG_WARNING("cannot create " << folder.string() << ": " << ec.message());
    return !ec;
}

bool CLarderCtrl::DeletePath(const QString& path)
{
    std::optional<fs::path> target = larder::PathInsideDataFolder(path, false);
    if (!target) {
        LOG_WARNING("delete refused outside the data folder: " << path.toStdString());
        return false;
    }
    std::error_code ec;
    // symlink_status looks at a link itself, not at its target, so a link to a folder is removed
    // as a link. A missing path or any other file type returns false.
    const fs::file_status status = fs::symlink_status(*target, ec);
    if (fs::is_directory(status)) {
        if (!fs::is_empty(*target, ec) || ec) {
            LOG_WARNING("delete refused, folder not empty: " << target->string());
            return false;
        }
    } else if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        return false;
    }
    // remove() takes a file or an empty folder only, never a tree.
    return fs::remove(*target, ec) && !ec;
}

platform::ServerModule& LarderModule()
{
    // One module instance, built on the first call, describes the type library and its single
    // control class with the ProgID LARDER.LarderCtrl.1.
    static platform::ServerModule module(
        {"LARDER", "LARDERLib", platform::Guid::FromString("{6F1C2A40-5B7E-4C1D-9A2E-3D4B5C6E7F01}"),
         "1.0"},
        {platform::ControlClass::Of<CLarderCtrl>(
            platform::Guid::FromString("{6F1C2A41-5B7E-4C1D-9A2E-3D4B5C6E7F01}"),
            "LARDER.LarderCtrl.1", "Larder Record Control")});
    return module;
}
