#pragma once
// The print state of one association of a DICOM gate acting as a basic grayscale
// film printer: the film session, its film boxes and their image boxes, and the
// answers to the normalised print requests (printer N-GET, N-CREATE, N-SET,
// N-ACTION, N-DELETE) with the attribute rules of each object. Image box data sets
// live in files of the gate's working folder; taking a film box down hands each
// file to `PrintFileSink` (the control's print file) and removes it. Files still
// held when the state ends are removed. One association thread; no network here.

#include "platform/dicom_net/DicomServerAssociation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class PrintState {
public:
    // Hands an image data set file to the control; false when no print file came of it.
    using PrintFileSink = std::function<bool(const std::string& path)>;
    // Writes the received data set of an image box to a file of the working folder
    // and returns its path, nullopt when it cannot be written.
    using DataSetWriter = std::function<std::optional<std::string>(const std::string& imageBoxUid)>;

    explicit PrintState(PrintFileSink sink) : m_sink(std::move(sink)) {}
    ~PrintState();  // removes data set files never taken down
    PrintState(const PrintState&) = delete;
    PrintState& operator=(const PrintState&) = delete;

    // Answers one normalised request whose data set (if any) is `request`.
    platform::NAnswer Handle(const platform::ReceivedCommand& command,
                             platform::NormalizedDataSet request, const DataSetWriter& writer);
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
        std::string file;  // the received data set, empty until N-SET
    };
    struct FilmBox {
        std::string uid;
        platform::NormalizedDataSet attributes;
        std::vector<ImageBox> imageBoxes;
        std::string printJobUid;  // set by N-ACTION
    };

    platform::NAnswer CreateSession(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer SetSession(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer CreateFilmBox(const platform::ReceivedCommand& c, platform::NormalizedDataSet r);
    platform::NAnswer SetImageBox(const platform::ReceivedCommand& c, platform::NormalizedDataSet r,
                                  const DataSetWriter& writer);
    platform::NAnswer Print(const platform::ReceivedCommand& c);
    platform::NAnswer Delete(const platform::ReceivedCommand& c);
    platform::NAnswer GetPrinter(const platform::ReceivedCommand& c);
    // Hands the box's image files to the sink and removes them; false when a
    // print file could not be made.
    bool TakeDown(FilmBox& box);

    PrintFileSink m_sink;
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
