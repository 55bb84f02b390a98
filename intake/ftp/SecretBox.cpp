/*
 * Encrypts and decrypts stored secrets with AES-256-GCM under one key per user. Key reads the key
 * file; when asked to create it and none opens, it makes 32 random bytes and places them under the
 * file name. Either way, the file must belong to this user, grant group and others nothing and
 * hold exactly 32 bytes. Protect may create the key. Reveal only reads an existing one, so a
 * marked value with no key file fails.
 */
#include "intake/ftp/SecretBox.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/paths/WriterFile.h"
#include "platform/settings/SettingsStore.h"

#include <QtCore/QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace skiffle {
namespace {

constexpr std::string_view kMark = "enc:v1:";
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// The file name carries the numeric user id, so users who share a settings root each get their own
// key.
SecretBox::SecretBox()
    : m_keyFile(platform::SettingsStore::Default().root() /
                ("skiffle-" + std::to_string(::getuid()) + ".key"))
{
}

bool SecretBox::IsProtected(std::string_view stored) { return stored.substr(0, kMark.size()) == kMark; }

std::optional<std::string> SecretBox::Key(bool create) const
{
    platform::UniqueFd fd(::open(m_keyFile.c_str(), O_RDONLY | O_CLOEXEC));
    // A file that opens is never regenerated; a key of the wrong owner, mode or size is rejected
    // below, not replaced.
    if (!fd && create) {
        std::error_code ec;
        std::filesystem::create_directories(m_keyFile.parent_path(), ec);
        std::string key(kKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
            return std::nullopt;
        // Written whole and synced before it takes its name, never over another:
        // when another process made the key first, theirs is read below.
        platform::WriterFile made;
        platform::Status status = made.Create(m_keyFile.parent_path(), "key", platform::FileAccess::Private);
        if (status.ok())
            status = made.Write(key);
        if (status.ok())
            status = made.Place(m_keyFile.filename().string());
        // NameTaken means another writer placed the key first, so it is not an error here; the
        // reopen reads whichever key holds the name.
        if (!status.ok() && status.code() != platform::StatusCode::NameTaken) {
            LOG_WARNING("the key file " << m_keyFile << " cannot be made: " << status.text());
            return std::nullopt;
        }
        fd.Reset(::open(m_keyFile.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!fd)
        return std::nullopt;
    struct stat st{};
    std::string key(kKeySize, '\0');
    // The test (st_mode & 077) == 0 requires that no group or other permission bits are set, and
    // read must return all 32 bytes in one call.
    const bool ok = ::fstat(fd.Get(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
                    ::read(fd.Get(), key.data(), key.size()) == kKeySize;
    if (!ok) {
        LOG_WARNING("the key file " << m_keyFile << " is not a private 32-byte key of this user");
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> SecretBox::Protect(std::string_view plain) const
{
    // An empty secret is returned empty and unmarked without touching the key file, and Reveal
    // hands such a value back as it stands.
    if (plain.empty())
        return std::string();
    std::optional<std::string> key = Key(true);
    if (!key)
        return std::nullopt;
    // The layout is nonce, then cipher text, then tag, and the GCM cipher text is as long as the
    // plain text. For example, a 5-byte secret gives 12 + 5 + 16 = 33 bytes, which become 44
    // base64 characters after the mark.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    if (RAND_bytes(out.data(), kNonceSize) != 1)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key->data());
    // The random nonce serves as the GCM IV. Length plus tail equals plain.size(), so the tag
    // lands right after the cipher text.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keyBytes, out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out.data() + kNonceSize + plain.size()) != 1)
        return std::nullopt;
    QByteArray encoded = QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()))
                             .toBase64();
    return std::string(kMark) + encoded.toStdString();
}

std::optional<std::string> SecretBox::Reveal(std::string_view stored) const
{
    if (!IsProtected(stored))
        return std::string(stored);
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QByteArray(stored.data() + kMark.size(), static_cast<qsizetype>(stored.size() - kMark.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    // Malformed base64 aborts the decoding, and a value under 28 bytes has no room for nonce and
    // tag. A value of exactly 28 bytes decrypts to an empty secret.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return std::nullopt;
    std::optional<std::string> key = Key(false);
    if (!key)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    int cipherSize = static_cast<int>(decoded.decoded.size()) - kNonceSize - kTagSize;
    std::string plain(static_cast<std::size_t>(cipherSize), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int tail = 0;
    std::vector<unsigned char> tag(bytes + kNonceSize + cipherSize, bytes + kNonceSize + cipherSize + kTagSize);
    // The tag must be set before DecryptFinal, which checks it; any change to the nonce, cipher
    // text or tag, or a different key, makes it fail there.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key->data()), bytes) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          bytes + kNonceSize, cipherSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace skiffle
