#pragma once
// Counts the modal dialogs a panel is running, on the UI thread. While one
// runs, deleting the panel would pull it from under the dialog's loop: a panel
// the control retires meanwhile closes its dialogs and deletes itself (later)
// once the last modal loop has returned to the panel's handler.

class QWidget;

namespace grapnel {

class PanelModals {
public:
    explicit PanelModals(QWidget* panel) : m_panel(panel) {}
    PanelModals(const PanelModals&) = delete;
    PanelModals& operator=(const PanelModals&) = delete;

    // Held around each exec() of a dialog of the panel.
    class Scope {
    public:
        explicit Scope(PanelModals& modals) : m_modals(modals) { ++m_modals.m_depth; }
        ~Scope() { m_modals.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PanelModals& m_modals;
    };

    bool Running() const { return m_depth > 0; }
    // With a modal loop running: rejects the panel's open dialogs, takes over the
    // panel's deletion and answers true. False when none runs (the caller deletes).
    bool DeleteWhenDone();

private:
    void Leave();

    QWidget* m_panel;
    int m_depth = 0;
    bool m_deleteWhenDone = false;
};

}  // namespace grapnel
