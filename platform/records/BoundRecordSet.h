#pragma once
// A record set whose source, default type and exchanged columns are given once as
// data: a list of (column, member) pairs of the derived class Self. It does the
// field exchange for every record set that is only a list of bound members.
// Same thread rules and failure reporting as RecordSet.

#include "platform/records/RecordSet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

namespace platform {

template <class Self>
class BoundRecordSet : public RecordSet {
public:
    // One exchanged column and the member of Self it is read into and written from.
    struct Column {
        using TextMember = std::string Self::*;
        using LongMember = std::optional<std::int32_t> Self::*;
        using DateMember = std::optional<DateTime> Self::*;

        const char* name;
        std::variant<TextMember, LongMember, DateMember> member;
    };

protected:
    // source: "[table]" or "[a],[b]"; columns: exchanged in this order, kept by the
    // caller for the life of the set (a static table).
    BoundRecordSet(Database& db, const char* source, RecordSetType type, std::span<const Column> columns)
        : RecordSet(db), m_source(source), m_defaultType(type), m_boundColumns(columns)
    {
    }

    std::string GetDefaultSQL() const override { return m_source; }
    RecordSetType GetDefaultType() const override { return m_defaultType; }

    void DoFieldExchange(FieldExchange& fx) override
    {
        Self& self = static_cast<Self&>(*this);
        for (const Column& column : m_boundColumns) {
            std::visit(
                [&](auto member) {
                    using Member = std::remove_reference_t<decltype(self.*member)>;
                    if constexpr (std::is_same_v<Member, std::string>)
                        fx.Text(column.name, self.*member);
                    else if constexpr (std::is_same_v<Member, std::optional<std::int32_t>>)
                        fx.Long(column.name, self.*member);
                    else
                        fx.Date(column.name, self.*member);
                },
                column.member);
        }
    }

private:
    const char* m_source;
    RecordSetType m_defaultType;
    std::span<const Column> m_boundColumns;
};

}  // namespace platform
