#pragma once
// The parameter-file reading of the message-link control Corvina1 as the palette
// forms use it: EvenParam(path, 0) raises one EvenParam event per record, which
// the main window routes back into the forms (layouts, presets) before the call
// returns. Writing goes through ParamFileWriter (whole files). UI thread only.

#include <QtCore/QString>

#include <cstdint>

class IParamFiles {
public:
    virtual ~IParamFiles() = default;
    // flags 0 reads, 1 deletes.
    virtual bool EvenParam(const QString& path, std::int32_t flags) = 0;
};
