#pragma once
// A study tab control of a given width with every event it raises recorded as
// "Name(arg,arg)" and a scripted close dialog; members are called through the
// control's dispatch table by name, as a host does.

#include "tabs/CStudyPageLableCtrl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtGui/QMouseEvent>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <optional>
#include <span>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class StudyTabFixture {
public:
    explicit StudyTabFixture(int width = 700)
    {
        ctrl.resize(width, 48);
        ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            const platform::EventDecl* decl = ctrl.Events().Events().Find(id);
            QStringList parts;
            for (const platform::Variant& arg : args)
                parts << (arg.Type() == platform::VarType::BStr ? arg.ToBStr().value_or(QString())
                                                                 : arg.ToDisplayString());
            events << (decl ? decl->name : QStringLiteral("?")) + QLatin1Char('(') + parts.join(QLatin1Char(',')) +
                          QLatin1Char(')');
        });
        ctrl.SetCloseAsker([this](int preset) -> std::optional<int> {
            presets.push_back(preset);
            if (answers.empty())
                return std::nullopt;
            std::optional<int> answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    template <class... A> platform::Variant Call(const char* name, const A&... args)
    {
        const platform::Variant list[] = {platform::ToVariant(args)..., platform::Variant()};
        platform::DispatchResult r = ctrl.InvokeByName(QString::fromLatin1(name), platform::DispatchKind::Method,
                                                       std::span<const platform::Variant>(list, sizeof...(A)));
        EXPECT_TRUE(r.ok()) << name << ": " << r.text;
        return r.value;
    }
    bool CallBool(const char* name, auto... args) { return Call(name, args...).ToBool().value_or(false); }

    // Builds and inserts a study: title, patient name, study UID, date, handle and
    // `images` images "<uid>.<i>" in series i % 2.
    void AddStudy(const QString& title, const QString& name, const QString& uid, std::int32_t hd, int images = 0,
                  const QString& date = QStringLiteral("2026-12-14"))
    {
        Call("CreatePage");
        Call("SetParamString", 0, title);
        Call("SetParamString", 1001, name);
        Call("SetParamString", 1006, uid);
        Call("SetParamString", 1012, date);
        Call("SetParamString", 1102, uid + QStringLiteral(".s0"));
        for (int i = 0; i < images; ++i) {
            Call("SetParamString", 1100, QStringLiteral("/img/%1/%2.dcm").arg(uid).arg(i));
            Call("SetParamString", 1050, QStringLiteral("%1.%2").arg(uid).arg(i));
            Call("SetParamLong", 1058, i % 2);
        }
        Call("SetStudy", hd);
        Call("InsertPage");
    }

    // A left click (press and release) at a client point of the control's window.
    void Click(int x, int y)
    {
        const QPointF at(x, y);
        const QPointF global = ctrl.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ctrl, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ctrl, &release);
    }

    CStudyPageLableCtrl ctrl;
    QStringList events;
    std::deque<std::optional<int>> answers;
    std::vector<int> presets;
};
