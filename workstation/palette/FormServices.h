#pragma once
// What the main window uses of the workstation's other forms: per form its name,
// caption, the controls it reaches by name, its public variables and its public
// procedures. The forms' faces name their widgets after these controls; the
// list is walked by a test against the built forms. Constant data, any thread.

#include <vector>

struct FormService {
    const char* form;
    const char* caption;  // "" for a form without caption bar
    std::vector<const char*> controls;
    std::vector<const char*> variables;   // public variables and shared state
    std::vector<const char*> procedures;  // public procedures and handlers the main window calls
};

const std::vector<FormService>& WorkstationFormServices();
