/*
 * Makes a verifier by packing a random salt and the derived key into one buffer and
 * base64-encoding it behind the prefix. Checking decodes that buffer, derives a key from the typed
 * password with the stored salt, and compares the two keys.
 */
#include "report_server/database/PasswordVerifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace {

constexpr int kIterations = 20000;
constexpr size_t kSaltBytes = 6;
constexpr size_t kKeyBytes = 9;
// The 6 salt bytes and 9 key bytes make 15, which base64 writes as exactly 20 characters; with the
// 2-character prefix, the field text is 22 characters.
constexpr size_t kEncodedBytes = 20;  // base64 of 15 bytes
const char kPrefix[] = "$1";

std::string Encode(const unsigned char* bytes, size_t size)
{
    // For 15 bytes, 4 * ((15 + 2) / 3) + 1 = 21: EVP_EncodeBlock writes 20 characters and a NUL,
    // and the resize drops the NUL.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                  static_cast<int>(size));
    text.resize(static_cast<size_t>(written));
    return text;  // 15 bytes give 20 characters and no padding
}

bool Derive(std::string_view password, const unsigned char* salt, unsigned char* key)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(kSaltBytes), kIterations, EVP_sha256(),
                             static_cast<int>(kKeyBytes), key) == 1;
}

}  // namespace

std::string MakePasswordVerifier(std::string_view passwordGbk)
{
    if (passwordGbk.empty())
        return {};
    // The salt comes first and the key follows, the same order in which CheckPassword splits them.
    std::array<unsigned char, kSaltBytes + kKeyBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(kSaltBytes)) != 1)
        return {};
    if (!Derive(passwordGbk, bytes.data(), bytes.data() + kSaltBytes))
        return {};
    return kPrefix + Encode(bytes.data(), bytes.size());
}

bool IsPasswordVerifier(std::string_view field)
{
    if (field.size() != 2 + kEncodedBytes || field.substr(0, 2) != kPrefix)
        return false;
    for (char c : field.substr(2)) {
        bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/';
        if (!base64)
            return false;
    }
    return true;
}

bool CheckPassword(std::string_view field, std::string_view typedGbk)
{
    if (!IsPasswordVerifier(field))
        return field == typedGbk;
    std::array<unsigned char, 16> bytes{};  // 15 decoded bytes, room for the decoder's padding
    std::string encoded(field.substr(2));
    // Twenty characters without padding decode to exactly 15 bytes, so any other count is refused.
    if (EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                        static_cast<int>(encoded.size())) != 15)
        return false;
    std::array<unsigned char, kKeyBytes> key{};
    if (!Derive(typedGbk, bytes.data(), key.data()))
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(key.data(), bytes.data() + kSaltBytes, kKeyBytes) == 0;
}
