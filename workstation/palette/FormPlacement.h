#pragma once
// Where the workstation's dialogs (exam sheet, send, delete) open: centred on
// the window of their owner when that window is shown, else on the screen's
// available area, and kept inside that area. UI thread only.

class QWidget;

void CentreOnOwner(QWidget& form);
