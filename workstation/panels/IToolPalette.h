#pragma once
// The floating tool palette menubar as the main window's panels call it: load it
// hidden, show or hide it, its view-mode options Option2 (choosing one runs the
// palette's own click handling, which sends the option's tool code 2001-2004 back
// to the main window), SetupButtonStatus and the overlay toggle's state. Whether it
// is loaded is WorkstationState::menubar_flags, which the palette keeps. UI thread.

#include <cstdint>

class IToolPalette {
public:
    virtual ~IToolPalette() = default;
    // Loads the palette without showing it (menubar_flags becomes non-zero).
    virtual void LoadHidden() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // Shows the palette modeless, owned by the main window (loading it if needed).
    virtual void ShowModeless() = 0;
    virtual bool ViewModeChosen(int option) const = 0;
    // Chooses view-mode option `option` and runs its click handler.
    virtual void ChooseViewMode(int option) = 0;
    // SetupButtonStatus(Tessarin1, flags).
    virtual void SetupButtonStatus(std::int32_t flags) = 0;
    // CurrButtonStatus: non-zero while the overlay toggle is down.
    virtual std::int32_t CurrButtonStatus() const = 0;
};
