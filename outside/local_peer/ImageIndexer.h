#pragma once
// Finds the DICOM files below the peer's image folder and indexes them by study:
// image (SOP instance) UID, study and series UIDs, study date, instance number.
// A deflated data set, which CTN does not read, is inflated and its identifiers
// read element by element. Files already indexed are skipped; files that are not
// DICOM, a deflated stream that is cut or corrupt, or a file without a UID is
// passed over (counted, and logged). One thread; never throws.

#include <filesystem>
#include <string>

class LocalDatabase;

class ImageIndexer {
public:
    struct Counts {
        int indexed = 0;
        int skipped = 0;
    };

    explicit ImageIndexer(LocalDatabase& db) : m_db(db) {}
    Counts IndexFolder(const std::filesystem::path& folder);
    // One file; true when it was indexed now.
    bool IndexFile(const std::filesystem::path& file);

private:
    LocalDatabase& m_db;
};
