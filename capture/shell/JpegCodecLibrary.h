#pragma once
// One loaded lossy JPEG codec library ("Marrowin08.so" for 8-bit samples,
// "Marrowin12.so" for samples in 16-bit containers) from the program folder, with
// its SaveJpeg entry; unloaded when destroyed. Used by one thread at a time.
// Failure to load or to find the entry is reported by Load as an empty result.

#include "common/loadable/DecoderEntryPoints.h"

#include <memory>
#include <string>

class JpegCodecLibrary {
public:
    // Loads the library for the given bits allocated (8: Marrowin08, else
    // Marrowin12). Empty when it cannot be loaded or lacks SaveJpeg; `error` then
    // says why.
    static std::unique_ptr<JpegCodecLibrary> Load(int bitsAllocated, std::string& error);

    ~JpegCodecLibrary();
    JpegCodecLibrary(const JpegCodecLibrary&) = delete;
    JpegCodecLibrary& operator=(const JpegCodecLibrary&) = delete;

    SaveJpegFunction SaveJpeg() const { return m_saveJpeg; }

private:
    JpegCodecLibrary(void* module, SaveJpegFunction saveJpeg) : m_module(module), m_saveJpeg(saveJpeg) {}

    void* m_module;
    SaveJpegFunction m_saveJpeg;
};
