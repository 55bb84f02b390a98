#pragma once
// The report document's events as the format designer takes them, raised
// synchronously inside the document call (or click) that causes them, on the UI
// thread. Arguments the designer ignores are left out.

#include <QtCore/QString>

#include <cstdint>

class IFormatEvents {
public:
    virtual ~IFormatEvents() = default;
    virtual void FormatListed(const QString& name) = 0;
    virtual void PartListed(const QString& name) = 0;
    virtual void PageChanged(std::int32_t count, std::int32_t current) = 0;
    virtual void ObjectSelected(std::int32_t id) = 0;
    virtual void PropertyRow(const QString& name, const QString& value) = 0;
    virtual void PropertySelect() = 0;
    virtual void PropertyEdit(std::int32_t mode, const QString& text) = 0;
    virtual void ContextMenu(std::int32_t kind) = 0;
    virtual void VariableRequest(const QString& name) = 0;
    virtual void PrintImageRequest(std::int32_t number) = 0;
    virtual void FontEntry(const QString& name, std::int32_t size) = 0;
};
