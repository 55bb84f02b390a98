#pragma once
// Thumbnails: a packed DIB 64 pixels wide made from an image's display DIB,
// and its cache file at the image's icon path ("ICON" followed by the DIB),
// read back when sound and written through a temporary file and a rename.
// Called with the image's busy bit held; failures leave the image without a
// thumbnail (the next render tries again).

#include <string>

class CImageObject;

// Gives the image a thumbnail when it has a display DIB and none yet.
void MakeThumbnail(CImageObject* image);

// Creates every folder named on the path before its last part.
void CreateDirectoryChain(const std::string& path);
