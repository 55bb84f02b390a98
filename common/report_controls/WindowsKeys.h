#pragma once
// Windows virtual-key codes, the key codes HandleKey takes, and their mapping
// from Qt key events (what a Qt host passes on). Pure functions, any thread.

#include <QtCore/Qt>

namespace plinthos {

namespace vk {
inline constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Escape = 0x1B, Space = 0x20;
inline constexpr int Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
inline constexpr int Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Delete = 0x2E;
inline constexpr int Digit0 = 0x30, LetterA = 0x41, Numpad0 = 0x60;
inline constexpr int OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE;
}  // namespace vk

// The virtual-key code of a Qt key, 0 when it has none here. Keypad digits
// (KeypadModifier) map to the numeric-pad codes.
int WindowsKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace plinthos
