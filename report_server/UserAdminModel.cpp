/*
 * Keeps a user list that mirrors the names in the user table, in table order, up to the first
 * record without a name, so a list index is also the table index of its record. Selecting a user
 * copies its fields into the edits and picks the matching line of each drop-down list. The setters
 * and list choices only enable Modify. New, Modify and Delete change the shared table, and Modify
 * and Delete then write the whole table through Write, whose status stays readable.
 */
#include "report_server/UserAdminModel.h"

#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "platform/text/GbkText.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"

#include <cstring>
#include <span>

using platform::Status;

namespace {

// Reads the text of a fixed-width field and returns it as UTF-8 for the list and the edits.
std::string FieldAsUtf8(std::span<const char> field)
{
    return platform::GbkToUtf8Replacing(platform::ReadFixedField(field));
}

size_t Index(UserAdminModel::ListKind kind)
{
    return static_cast<size_t>(kind);
}

}  // namespace

UserAdminModel::UserAdminModel(UserTable& table, std::filesystem::path userFile,
                               std::filesystem::path baseFolder)
    : m_table(table), m_userFile(std::move(userFile)), m_baseFolder(std::move(baseFolder))
{
}

const char* UserAdminModel::ListFileName(ListKind kind)
{
    switch (kind) {
    case ListKind::Department:
        return "部门.LST";
    case ListKind::Group:
        return "检查组.LST";
    case ListKind::Device:
        return "设备.LST";
    }
    return "";
}

void UserAdminModel::Open()
{
    m_problems.clear();
    for (ListKind kind : {ListKind::Department, ListKind::Group, ListKind::Device})
        ReloadList(kind);
    m_userLines.clear();
    // The table is filled from the front, so the first record without a name ends the list and
    // later records are not read.
    for (const UserRecord& record : m_table) {
        if (record.name[0] == '\0')
            break;
        m_userLines.push_back(FieldAsUtf8(record.name));
    }
    m_selectedUser = -1;
}

void UserAdminModel::ReloadList(ListKind kind)
{
    ListFileContent& list = m_lists[Index(kind)];
    std::filesystem::path path = m_baseFolder / ListFileName(kind);
    // The list is reset first, so a missing file or a failed load leaves a default list rather
    // than the old lines.
    list = ListFileContent{};
    if (MissingListFile(path))
        return;
    Status status = LoadListFile(path, list);
    if (!status)
        m_problems.push_back(status.text());
}

const std::vector<std::string>& UserAdminModel::ListLines(ListKind kind) const
{
    return m_lists[Index(kind)].lines;
}

int UserAdminModel::ListSelection(ListKind kind) const
{
    return m_lists[Index(kind)].selected;
}

void UserAdminModel::SelectListLine(ListKind kind, int index)
{
    ListFileContent& list = m_lists[Index(kind)];
    // An index outside the lines, such as -1 or one past the end, chooses no line; any call still
    // enables Modify.
    list.selected = index >= 0 && index < static_cast<int>(list.lines.size()) ? index : -1;
    m_modifyEnabled = true;
}

void UserAdminModel::SetName(std::string text)
{
    m_name = std::move(text);
    m_modifyEnabled = true;
}

void UserAdminModel::SetCode(std::string text)
{
    m_code = std::move(text);
    m_modifyEnabled = true;
}

void UserAdminModel::SetPassword(std::string text)
{
    m_password = std::move(text);
    m_modifyEnabled = true;
}

void UserAdminModel::SetClearPassword(bool clear)
{
    m_clearPassword = clear;
    m_modifyEnabled = true;
}

int UserAdminModel::FindUserLine(const std::string& name) const
{
    // Both sides are converted to GBK before the case-blind whole-text compare, so "New User"
    // finds the placeholder line "new user".
    std::string wanted = platform::Utf8ToGbkReplacing(name);
    for (size_t i = 0; i < m_userLines.size(); ++i) {
        if (platform::EqualsGbkNoCase(platform::Utf8ToGbkReplacing(m_userLines[i]), wanted))
            return static_cast<int>(i);
    }
    return -1;
}

void UserAdminModel::SelectUser(int index)
{
    // The user index is also used as the table index, which holds only while m_userLines mirrors
    // the packed table.
    m_selectedUser = index >= 0 && index < static_cast<int>(m_userLines.size()) ? index : -1;
    if (m_selectedUser < 0 || m_table[static_cast<size_t>(m_selectedUser)].name[0] == '\0')
        return;
    const UserRecord& record = m_table[static_cast<size_t>(m_selectedUser)];
    m_editsEnabled = true;
    m_deleteEnabled = true;
    m_name = FieldAsUtf8(record.name);
    m_code = FieldAsUtf8(record.code);
    m_password.clear();
    m_clearPassword = false;

    // The line whose text, cut to the field's width as it would be stored, equals
    // the stored text.
    auto choose = [](ListFileContent& list, std::span<const char> field) {
        std::string stored = platform::ReadFixedField(field);
        list.selected = -1;
        if (stored.empty())
            return;
        for (size_t i = 0; i < list.lines.size(); ++i) {
            std::string gbk = platform::Utf8ToGbkReplacing(list.lines[i]);
            // The line is cut to field.size() - 1 bytes, leaving room for the NUL, so a line
            // longer than the field still matches the cut text the record keeps; with a 10-byte
            // field, a 12-byte line matches through its first 9 bytes.
            if (platform::CutGbk(gbk, field.size() - 1) == stored) {
                list.selected = static_cast<int>(i);
                return;
            }
        }
    };
    choose(m_lists[Index(ListKind::Department)], record.department);
    choose(m_lists[Index(ListKind::Group)], record.group);
    choose(m_lists[Index(ListKind::Device)], record.device);
    m_modifyEnabled = false;
}

void UserAdminModel::New()
{
    if (static_cast<int>(m_userLines.size()) > kMaxListedUsers)
        return;
    // Only one placeholder exists at a time: an unsaved new user is selected again rather than
    // made a second time.
    int existing = FindUserLine(kNewUserName);
    if (existing >= 0) {
        SelectUser(existing);
        return;
    }
    size_t slot = 0;
    while (slot < m_table.size() && m_table[slot].name[0] != '\0')
        ++slot;
    if (slot == m_table.size())
        return;
    ClearUserRecord(m_table[slot]);
    platform::WriteFixedField(m_table[slot].name, kNewUserName);
    m_userLines.push_back(kNewUserName);
    // The new line is selected only while the list is within kMaxListedUsers, for example at 250
    // lines but not at 251.
    if (static_cast<int>(m_userLines.size()) <= kMaxListedUsers)
        SelectUser(static_cast<int>(m_userLines.size()) - 1);
}

UserAdminModel::Outcome UserAdminModel::Modify()
{
    // The placeholder name counts as no name, so it must be renamed before the record can be
    // stored.
    if (m_name.empty() || m_name == kNewUserName || m_code.empty() || m_selectedUser < 0 ||
        m_selectedUser >= static_cast<int>(m_userLines.size()))
        return Outcome::Refused;
    int taken = FindUserLine(m_name);
    if (taken >= 0 && taken != m_selectedUser)
        return Outcome::NameTaken;

    UserRecord& record = m_table[static_cast<size_t>(m_selectedUser)];
    std::string name, code, password;
    if (!platform::Utf8ToGbk(m_name, name) || !platform::Utf8ToGbk(m_code, code) ||
        !platform::Utf8ToGbk(m_password, password))
        return Outcome::BadText;

    std::string verifier;
    // A typed password gets a fresh verifier. An empty edit keeps the stored field unless clearing
    // was asked for, and clearing writes an empty field.
    if (!password.empty()) {
        verifier = MakePasswordVerifier(password);
        if (verifier.empty())
            return Outcome::BadText;
    } else if (!m_clearPassword) {
        verifier = platform::ReadFixedField(record.password);
        // The call is refused when the record has no stored password to keep and none was typed or
        // asked to be empty.
        if (verifier.empty())
            return Outcome::NeedsPassword;
    }

    auto selectedLine = [this](ListKind kind) {
        const ListFileContent& list = m_lists[Index(kind)];
        if (list.selected < 0 || list.selected >= static_cast<int>(list.lines.size()))
            return std::string();
        return platform::Utf8ToGbkReplacing(list.lines[static_cast<size_t>(list.selected)]);
    };
    std::string department = selectedLine(ListKind::Department);
    std::string group = selectedLine(ListKind::Group);
    std::string device = selectedLine(ListKind::Device);

    ClearUserRecord(record);
    platform::WriteFixedField(record.name, name);
    platform::WriteFixedField(record.code, code);
    platform::WriteFixedField(record.password, verifier);
    platform::WriteFixedField(record.department, department);
    platform::WriteFixedField(record.group, group);
    platform::WriteFixedField(record.device, device);

    // The list shows the name as read back from the record, so it matches what the field holds
    // after writing.
    m_userLines[static_cast<size_t>(m_selectedUser)] = FieldAsUtf8(record.name);
    m_password.clear();
    m_clearPassword = false;
    m_modifyEnabled = false;
    return Write();
}

UserAdminModel::Outcome UserAdminModel::Delete()
{
    int i = m_selectedUser;
    if (i < 0 || i >= static_cast<int>(m_userLines.size()))
        return Outcome::Refused;
    // Later records move up one place and the last is cleared, so the table stays packed and still
    // lines up with the user list after the erase.
    for (size_t k = static_cast<size_t>(i); k + 1 < m_table.size(); ++k)
        m_table[k] = m_table[k + 1];
    ClearUserRecord(m_table.back());
    m_userLines.erase(m_userLines.begin() + i);
    // The next selection is the record that took the deleted one's place, or else the last one.
    // For example, deleting index 2 of 3 selects index 1, and deleting the only user gives -1,
    // which selects nothing.
    if (i >= static_cast<int>(m_userLines.size()))
        i = static_cast<int>(m_userLines.size()) - 1;
    // The table is written before the edits are cleared; a write failure is returned, but the
    // table keeps the deletion.
    Outcome outcome = Write();
    m_editsEnabled = m_deleteEnabled = m_modifyEnabled = false;
    m_name.clear();
    m_code.clear();
    m_password.clear();
    m_selectedUser = -1;
    SelectUser(i);
    return outcome;
}

UserAdminModel::Outcome UserAdminModel::Write()
{
    m_writeStatus = SaveUserFile(m_userFile, m_table);
    return m_writeStatus ? Outcome::Stored : Outcome::WriteFailed;
}
