#pragma once
// The Chinese input method as the workstation calls it: which method the text boxes
// use (0 none, 1 pinyin with association, 2 wubi with association) and its
// dictionary folder. UI thread only.

#include <QtCore/QString>

#include <cstdint>

class IInputMethodControl {
public:
    virtual ~IInputMethodControl() = default;
    virtual void SetMethod(std::int32_t index) = 0;
    virtual std::int32_t Method() const = 0;
    virtual bool LoadDictionaries(const QString& folder) = 0;
};
