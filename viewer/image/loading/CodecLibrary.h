#pragma once
// A frame codec library (a shared object in the program folder, opened by
// name). The first use of a library loads it and keeps it for the life of
// the process, so a cine loop does not pay the library's start-up per frame;
// a library that is missing is looked for again on the next use. Any thread;
// a missing library or export gives a null function.

#include <string>

class CodecLibrary {
public:
    explicit CodecLibrary(const char* fileName);
    CodecLibrary(const CodecLibrary&) = delete;
    CodecLibrary& operator=(const CodecLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    template <typename Function>
    Function Get(const char* exportName) const
    {
        return reinterpret_cast<Function>(Find(exportName));
    }

private:
    void* Find(const char* exportName) const;
    void* m_handle = nullptr;
};
