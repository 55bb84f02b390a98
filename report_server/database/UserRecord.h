#pragma once
// One user of the report server as the user file and the in-memory user table
// keep it: 144 bytes of fixed-width GBK text fields, each NUL-terminated inside its
// width and zero after (see platform/text/FixedField.h). Plain data; any thread.

#include <array>
#include <cstddef>

struct UserRecord {
    char name[24];        // shown in the list; empty marks a free slot
    char code[24];        // the identity shown as lock holder
    char password[24];    // password verifier (PasswordVerifier.h), or legacy plain text
    char department[48];  // a line of "部门.LST"
    char group[12];       // a line of "检查组.LST"
    char device[12];      // a line of "设备.LST"
};
static_assert(sizeof(UserRecord) == 144, "user records are 144 bytes on disk");
static_assert(offsetof(UserRecord, department) == 72 && offsetof(UserRecord, device) == 132);

constexpr std::size_t kUserCount = 256;
constexpr std::size_t kUserFileSize = kUserCount * sizeof(UserRecord);  // 36864

using UserTable = std::array<UserRecord, kUserCount>;
