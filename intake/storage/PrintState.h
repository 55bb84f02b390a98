#pragma once
// The print state of one association of a DICOM gate acting as a basic grayscale
// film printer: the film session, its film boxes and their image boxes, and the
// answers to the normalised print requests (printer N-GET, N-CREATE, N-SET,
// N-ACTION, N-DELETE) with the attribute rules of each object. Image box data sets
// are the pages of `PrintPages` (the association's print folder in the gate's
// working folder): printing a film box makes its pages due to reach the host
// before it is answered, taking it down hands them over as print files (a
// failure is answered, and what was due stays due). Pages of boxes not taken
// down go when the state ends. One association thread; no network here.

#include "intake/storage/PrintPages.h"
#include "platform/dicom_net/DicomServerAssociation.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PrintState {
public:
    // The bytes of the page of an image box from the data set received for it.
    using PageBytes = std::function<std::string(const std::string& imageBoxUid)>;

    // Pages are kept in `workingFolder` and handed over by `handover`;
    // `left` hears of pages the state leaves to be handed over after it.
    PrintState(std::filesystem::path workingFolder, PrintPages::Handover handover,
               PrintPages::LeftNotice left = {})
        : m_pages(std::move(workingFolder), std::move(handover), std::move(left))
    {
    }
    PrintState(const PrintState&) = delete;
    PrintState& operator=(const PrintState&) = delete;

    // Answers one normalised request whose data set (if any) is `request`.
    platform::NAnswer Handle(const platform::ReceivedCommand& command,
                             platform::NormalizedDataSet request, const PageBytes& bytes);
    // The end of a released association: printed film boxes not deleted yet are
    // taken down, so their print files are made.
    void TakeDownPrinted();

    // For checks.
    const std::string& SessionUid() const { return m_sessionUid; }
    const platform::NormalizedDataSet& SessionAttributes() const { return m_session; }
    std::size_t FilmBoxCount() const { return m_filmBoxes.size(); }

private:
    struct ImageBox {
        std::string uid;
        std::string classUid;
        bool set = false;  // has a page (N-SET)
    };
    struct FilmBox {
        std::string uid;
        int number = 0;  // names its pages
        platform::NormalizedDataSet attributes;
        std::vector<ImageBox> imageBoxes;
        std::string printJobUid;  // set by N-ACTION
    };

    platform::NAnswer CreateSession(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer SetSession(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer CreateFilmBox(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer SetImageBox(const platform::ReceivedCommand& c, platform::NormalizedDataSet r,
                                  const PageBytes& bytes);
    platform::NAnswer Print(const platform::ReceivedCommand& c);
    platform::NAnswer Delete(const platform::ReceivedCommand& c);
    platform::NAnswer GetPrinter(const platform::ReceivedCommand& c);
    // Hands the box's pages over; false when not all became print files.
    bool TakeDown(FilmBox& box);

    PrintPages m_pages;
    int m_boxesMade = 0;
    bool m_sessionExists = false;
    std::string m_sessionUid;
    platform::NormalizedDataSet m_session;
    std::vector<FilmBox> m_filmBoxes;
    int m_current = -1;  // index of the current film box
};

// The number of image boxes of an image display format ("STANDARD\c,r": c × r,
// "ROW\..." and "COL\...": the sum of up to 8 numbers, each 0-8); nullopt when the
// format is not one of these.
std::optional<int> ImageBoxCount(const std::string& format);

// Print management SOP classes.
inline constexpr const char* kFilmSessionClass = "1.2.840.10008.5.1.1.1";
inline constexpr const char* kFilmBoxClass = "1.2.840.10008.5.1.1.2";
inline constexpr const char* kGrayscaleImageBoxClass = "1.2.840.10008.5.1.1.4";
inline constexpr const char* kColorImageBoxClass = "1.2.840.10008.5.1.1.4.1";
inline constexpr const char* kPrintJobClass = "1.2.840.10008.5.1.1.14";
inline constexpr const char* kPrinterClass = "1.2.840.10008.5.1.1.16";
inline constexpr const char* kGrayscalePrintMetaClass = "1.2.840.10008.5.1.1.9";
