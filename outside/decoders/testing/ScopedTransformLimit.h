#pragma once
// Sets LOSSY_JPEG_TRANSFORM (the widest inverse DCT path the 12-bit lossy
// decoder may take; see InverseDct12.h) for a scope and puts back what was
// there; a null value unsets it. For tests and benchmarks of one thread: the
// environment is the process's.

#include <cstdlib>
#include <optional>
#include <string>

namespace codec::testing {

class ScopedTransformLimit {
public:
    explicit ScopedTransformLimit(const char* value)
    {
        if (const char* old = std::getenv(kName))
            m_saved = old;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~ScopedTransformLimit()
    {
        if (m_saved)
            setenv(kName, m_saved->c_str(), 1);
        else
            unsetenv(kName);
    }
    ScopedTransformLimit(const ScopedTransformLimit&) = delete;
    ScopedTransformLimit& operator=(const ScopedTransformLimit&) = delete;

private:
    static constexpr const char* kName = "LOSSY_JPEG_TRANSFORM";
    std::optional<std::string> m_saved;
};

}  // namespace codec::testing
