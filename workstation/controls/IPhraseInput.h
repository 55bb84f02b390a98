#pragma once
// The input-method control Plinthos1 as the report desk calls it, and its events.
// HandleKey takes a Windows virtual-key code and answers TRUE when the control
// took the key; WordChosen and InputDone are raised inside HandleKey. UI thread.

#include <QtCore/QString>

#include <cstdint>

class IPhraseInput {
public:
    virtual ~IPhraseInput() = default;
    virtual bool LoadDictionary(const QString& title, const QString& dictionary, const QString& association) = 0;
    virtual bool AttachWindow(std::int32_t window) = 0;
    virtual bool HandleKey(std::int32_t key) = 0;
    virtual void Detach() = 0;
};

class IPhraseEvents {
public:
    virtual ~IPhraseEvents() = default;
    virtual void WordChosen(const QString& word) = 0;
    virtual void InputDone() = 0;
};

// The two text boxes the input method serves: the section text Text1 and the
// value editor Text4, as the face has them.
enum class PhraseBox { Section, Editor };

class IPhraseBoxes {
public:
    virtual ~IPhraseBoxes() = default;
    virtual std::int32_t WindowHandle(PhraseBox box) = 0;
    virtual void ReplaceSelection(PhraseBox box, const QString& text) = 0;
    virtual void Focus(PhraseBox box) = 0;
    virtual bool Visible(PhraseBox box) const = 0;
};
