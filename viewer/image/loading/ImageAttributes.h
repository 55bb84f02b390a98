#pragma once
// Fills an image object's attributes from a scanned DICOM file: geometry, pixel
// format, window presets, patient position, private texts, rescale, pixel
// spacing and where the pixel data (or each frame's fragments) lie in the file.
// Called by the loader with the image's busy bit held; failure is false with
// the image's pixel geometry left at 0.

#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/DicomFileScanner.h"

// Reads the attributes. False when the geometry is missing or unusable: zero
// rows or columns, bits allocated other than 8 or 16, samples per pixel other
// than 1 or 3, or pixel data that cannot be located.
bool ReadImageAttributes(CImageObject& image, const DicomFileScanner& file);

// (0028,0030): both spacings, or both 0 when it does not hold two numbers.
bool ReadPixelSpacing(CImageObject& image, const DicomFileScanner& file);

// The rescale slope of an image (1 when the file has none); kept beside the
// image object, which has no field for it.
double RescaleSlopeOf(const CImageObject* image);
void SetRescaleSlope(const CImageObject* image, double slope);
