#pragma once
// Protects a secret kept in a settings file: AES-256-GCM with a per-user key file
// (mode 0600, made on first use) under the settings root, stored as "enc:v1:" and
// base64 of nonce, cipher text and tag. A value without the mark is a plain value
// and is read as it stands. Any thread; failures are nullopt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skiffle {

class SecretBox {
public:
    // The key file of the calling user below the settings root.
    SecretBox();
    explicit SecretBox(std::filesystem::path keyFile) : m_keyFile(std::move(keyFile)) {}

    // The protected form of `plain`; an empty secret stays empty. nullopt when the
    // key cannot be made or read.
    std::optional<std::string> Protect(std::string_view plain) const;
    // The secret of a stored value: unmarked values as they stand, marked ones
    // decrypted (nullopt when the value was altered or the key does not fit).
    std::optional<std::string> Reveal(std::string_view stored) const;

    static bool IsProtected(std::string_view stored);
    const std::filesystem::path& KeyFile() const { return m_keyFile; }

private:
    std::optional<std::string> Key(bool create) const;

    std::filesystem::path m_keyFile;
};

}  // namespace skiffle
