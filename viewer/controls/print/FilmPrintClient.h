#pragma once
// The film print client: prints one page on a DICOM film printer over one
// requesting association with the Basic Grayscale Print Management Meta SOP
// Class: printer N-GET, film session and film box N-CREATE, one N-SET per image
// box with an 8-bit S × S MONOCHROME2 picture of its cell and its texts, film box N-ACTION and
// N-DELETE, release. Every image box is drawn afresh (black when its cell is
// empty). The job stops at the first failure or non-zero status and still
// releases. Runs synchronously on the calling thread; data sets are answered
// through CTN under its lock, the network waits hold no lock.

#include "viewer/controls/print/PrintConfigFile.h"
#include "viewer/controls/print/PrintPageModel.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace film_print {

inline constexpr const char* kMetaSopClass = "1.2.840.10008.5.1.1.9";
inline constexpr const char* kPrinterClass = "1.2.840.10008.5.1.1.16";
inline constexpr const char* kPrinterInstance = "1.2.840.10008.5.1.1.17";
inline constexpr const char* kFilmSessionClass = "1.2.840.10008.5.1.1.1";
inline constexpr const char* kFilmBoxClass = "1.2.840.10008.5.1.1.2";
inline constexpr const char* kImageBoxClass = "1.2.840.10008.5.1.1.4";

// What one job did, for the host's result and for tests.
struct JobReport {
    bool started = false;  // false: nothing placed, no association made
    bool allSucceeded = false;
    std::string failure;   // the step that stopped the job, and why when a request failed
    int imageBoxesSet = 0;
    int side = 0;          // S
};

// The side S: the largest display width or height among the placed images.
int ImageBoxSide(const PrintPageModel& page);
// The picture of cell `index` (or black) drawn S × S with its texts, as one byte
// per pixel. The texts' height follows the page window's width (pageWidth; the
// side itself when 0).
std::string ImageBoxPixels(const PrintPageModel& page, int index, int side, int pageWidth = 0);

// Implicit VR little-endian data sets of the requests.
std::string FilmSessionDataSet(const PrintConfigHeader& header);
std::string FilmBoxDataSet(const PrintConfigHeader& header, int cols, int rows, const std::string& sessionInstance);
std::string ImageBoxDataSet(int position, int side, const std::string& pixels);
// The Referenced SOP Instance UIDs of the Referenced Image Box Sequence of a
// film box answer (read with CTN), in order; empty when it has none or its
// structure is broken.
std::vector<std::string> ImageBoxInstances(const std::string& dataSet);

// The calling title: the local host name cut to 16 characters.
std::string CallingTitle();

// One job; a job that fails is logged with the step that stopped it.
JobReport PrintPageOnFilm(const PrintPageModel& page, const PrintConfigHeader& header, int pageWidth = 0);

}  // namespace film_print
