#pragma once
// The calls a recording double received, in order, as "Name(arg,arg)" texts, so a
// test compares one list. UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

class CallLog {
public:
    template <class... A> void Add(const char* name, const A&... args)
    {
        QStringList parts;
        (parts.append(Text(args)), ...);
        m_calls << QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    const QStringList& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    static QString Text(const QString& value) { return value; }
    static QString Text(const char* value) { return QString::fromUtf8(value); }
    static QString Text(double value) { return QString::number(value); }
    static QString Text(int value) { return QString::number(value); }
    static QString Text(long value) { return QString::number(value); }
    QStringList m_calls;
};
