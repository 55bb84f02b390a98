#pragma once
// Base of every control class: ties the class's dispatch table and event set to
// the IDispatchObject interface. A control declares
//
//     class CKelvaneCtrl : public QWidget, public platform::DispatchObject<CKelvaneCtrl> {
//     public:
//         static const platform::DispatchTable& Dispatch();  // built with DispatchTableBuilder
//         static const platform::EventSet& EventDecls();     // its event interface
//         ...
//         void Something() { FireEvent(2, 1); }            // raises Show(1)
//     };
//
// The control must be constructed on the thread that will own it (its event loop
// receives events raised by workers). Destroy it there, after its workers stopped.

#include "platform/automation/IDispatchObject.h"

#include <QtWidgets/QWidget>

#include <type_traits>

namespace platform {

template <class T> class DispatchObject : public IDispatchObject {
public:
    const DispatchTable& Table() const override { return T::Dispatch(); }
    EventSource& Events() override { return m_events; }
    QWidget* Widget() override
    {
        if constexpr (std::is_base_of_v<QWidget, T>)
            return static_cast<T*>(this);
        else
            return nullptr;
    }

    // Raises an event to every connected sink (see EventSource::FireEvent).
    template <class... A> bool FireEvent(DispId dispid, const A&... args)
    {
        return m_events.FireEvent(dispid, args...);
    }

    // The "modified" mark property setters set; hosts that keep the control's state
    // read it. Owner thread only.
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }

protected:
    DispatchObject() : m_events(T::EventDecls()) {}
    void* DispatchTarget() override { return static_cast<T*>(this); }
    std::type_index DispatchTargetClass() const override { return typeid(T); }

private:
    EventSource m_events;
    bool m_modified = false;
};

}  // namespace platform
