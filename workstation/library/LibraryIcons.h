#pragma once
// The pictures of the library tree's image list, drawn in code: closed and open
// roots and folders of the two libraries, template and standard-report leaves.
// UI thread only (QPixmap).

#include <QtGui/QIcon>

// The picture of an image index of the tree (an unknown index gets a plain page).
QIcon LibraryIcon(int image);
