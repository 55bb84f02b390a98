#pragma once
// The state and rules of the user administration dialog ("用户管理员") over the
// user table: the user list, the edits, the three drop-down lists loaded from the
// list files, the enabled buttons, and New/Modify/Delete, which write the user file
// after every stored change. The Qt face (CUserAdminDlg) only mirrors it; tests
// drive it directly. UI thread only.
//
// Names are compared whole (letter case ignored), never by prefix; a list line is
// chosen only when it equals the stored text. A stored password is never shown;
// an empty password edit keeps the stored one, and a record gets an empty password
// only when SetClearPassword(true) asked for it. A failed write of the user file
// is reported (the table keeps the change, the file keeps its old content).

#include "platform/core/Status.h"
#include "report_server/ListFile.h"
#include "report_server/database/UserRecord.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

class UserAdminModel {
public:
    enum class ListKind { Department = 0, Group = 1, Device = 2 };
    enum class Outcome {
        Stored,       // the change is in the table and in the file
        Refused,      // empty name or code, the placeholder name, or no selection
        NameTaken,    // another user has this name
        NeedsPassword,  // no password stored or typed, and none was asked to be empty
        BadText,      // a text the user file's code page cannot hold
        WriteFailed,  // in the table, but the file could not be written (WriteStatus())
    };
    static constexpr const char* kNewUserName = "new user";
    static constexpr int kMaxListedUsers = 250;

    UserAdminModel(UserTable& table, std::filesystem::path userFile,
                   std::filesystem::path baseFolder);

    static const char* ListFileName(ListKind kind);  // "部门.LST", "检查组.LST", "设备.LST"

    // Loads the three lists and the user list. Problems reading a list file (other
    // than a missing one) are in ListProblems().
    void Open();
    void ReloadList(ListKind kind);
    const std::vector<std::string>& ListProblems() const { return m_problems; }

    const std::vector<std::string>& UserLines() const { return m_userLines; }
    int SelectedUser() const { return m_selectedUser; }
    void SelectUser(int index);

    const std::string& Name() const { return m_name; }
    const std::string& Code() const { return m_code; }
    const std::string& Password() const { return m_password; }
    void SetName(std::string text);
    void SetCode(std::string text);
    void SetPassword(std::string text);
    void SetClearPassword(bool clear);
    bool ClearPassword() const { return m_clearPassword; }

    const std::vector<std::string>& ListLines(ListKind kind) const;
    int ListSelection(ListKind kind) const;
    void SelectListLine(ListKind kind, int index);

    bool EditsEnabled() const { return m_editsEnabled; }
    bool ModifyEnabled() const { return m_modifyEnabled; }
    bool DeleteEnabled() const { return m_deleteEnabled; }

    void New();
    Outcome Modify();
    Outcome Delete();
    const platform::Status& WriteStatus() const { return m_writeStatus; }

private:
    int FindUserLine(const std::string& name) const;
    Outcome Write();

    UserTable& m_table;
    std::filesystem::path m_userFile;
    std::filesystem::path m_baseFolder;
    std::vector<std::string> m_userLines;
    int m_selectedUser = -1;
    std::string m_name, m_code, m_password;
    bool m_clearPassword = false;
    std::array<ListFileContent, 3> m_lists;
    std::vector<std::string> m_problems;
    bool m_editsEnabled = false;
    bool m_modifyEnabled = false;
    bool m_deleteEnabled = false;
    platform::Status m_writeStatus;
};
