#pragma once
// The salted one-way password verifier kept in a user record's 24-byte password
// field instead of the password. Pure functions (OpenSSL); any thread. Never fails
// except MakePasswordVerifier when the system has no random source (empty result).
//
// Stored form, 22 ASCII characters and the field's NUL:
//   "$1" + base64 (standard alphabet, no padding) of 15 bytes:
//   6 bytes of random salt, then the first 9 bytes of
//   PBKDF2-HMAC-SHA256(password, salt, 20000 iterations).
// The password is taken as the GBK bytes it travels in on the link. The field is
// too small for a longer salt or key; 72 bits of key still make a match by chance
// hopeless, and the iteration count sets the cost of guessing.
//
// Any other field content is a password stored in plain text by older versions:
// it is compared as text, and replaced by a verifier when the table is loaded.
// An empty field is an empty password (no verifier is made for it).

#include <string>
#include <string_view>

// The field text for password (gbk bytes), or "" when password is empty.
std::string MakePasswordVerifier(std::string_view passwordGbk);

// True when the field text has the verifier form above.
bool IsPasswordVerifier(std::string_view field);

// True when the typed password (gbk bytes) matches the field: through the verifier
// when the field holds one, else by exact comparison with the plain text.
bool CheckPassword(std::string_view field, std::string_view typedGbk);
