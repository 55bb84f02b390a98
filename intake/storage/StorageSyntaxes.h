#pragma once
// The abstract syntaxes a DICOM gate accepts, in the order they are searched, and
// which of them are storage classes. Constant data; any thread.

#include <array>
#include <string_view>

inline constexpr std::size_t kAcceptedSyntaxCount = 26;

extern const std::array<std::string_view, kAcceptedSyntaxCount> AcceptedAbstractSyntaxes;

// True when a DICOM gate accepts the abstract syntax.
bool IsAcceptedAbstractSyntax(std::string_view uid);
// True for the image and RT storage classes of the list (C-STORE targets).
bool IsStorageAbstractSyntax(std::string_view uid);
