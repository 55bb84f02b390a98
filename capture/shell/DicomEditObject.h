#pragma once
// The file shell's own DICOM file object: reads a whole file (Part-10 or a bare
// data set) into a tree of EditElement nodes, lets its owner insert or replace
// top-level elements, and writes the tree as a bare implicit-VR little-endian data
// set, optionally with the pixel data re-encoded as lossy JPEG; or is built from
// the frame store of a frame-grabber device. Owns its source file descriptor and
// its nodes. One thread at a time. Members return false on failure and keep the
// reason in LastError() (also logged).

#include "capture/shell/BlockReader.h"
#include "capture/shell/EditElement.h"
#include "capture/shell/IImageDevice.h"
#include "platform/core/UniqueFd.h"
#include "platform/paths/WriterFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CodecRowRecord;

class DicomEditObject {
public:
    static constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";
    static constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";
    static constexpr std::string_view kJpegBaseline = "1.2.840.10008.1.2.4.50";
    static constexpr std::string_view kJpegExtended = "1.2.840.10008.1.2.4.51";
    static constexpr std::string_view kRle = "1.2.840.10008.1.2.5";
    static constexpr std::string_view kJpegLossless = "1.2.840.10008.1.2.4.70";
    static constexpr std::uint32_t kPixelData = 0x7FE00010u;
    static constexpr std::uint32_t kTransferSyntax = 0x00020010u;
    // Meta information of the files this object writes with encapsulated pixel data.
    static constexpr std::string_view kImplementationClassUid = "2.25.75276262182250536486314443220324480538";
    static constexpr std::string_view kImplementationVersion = "NIMBREL_10";
    // Nesting deeper than this (sequences and items) makes a file incomplete.
    static constexpr int kMaxDepth = 64;

    struct ImageAttributes {
        std::uint16_t samplesPerPixel = 0;
        std::uint16_t rows = 0;
        std::uint16_t columns = 0;
        std::uint16_t bitsAllocated = 0;
        std::uint16_t bitsStored = 0;
        std::uint16_t highBit = 0;
        std::uint16_t pixelRepresentation = 0;
        std::uint16_t planarConfiguration = 0;
        std::int32_t frames = 1;
    };

    DicomEditObject() = default;
    ~DicomEditObject();
    DicomEditObject(const DicomEditObject&) = delete;
    DicomEditObject& operator=(const DicomEditObject&) = delete;

    // Reads the file. A Part-10 file ("DICM" at byte 128) has its group 0002 read
    // as explicit VR and the rest as its transfer syntax says; any other file is a
    // bare data set from byte 0 (explicit VR when its first element carries VR
    // letters, else implicit). False when the file cannot be opened, is shorter
    // than 132 bytes, or is big-endian or deflated. A file that ends early or
    // holds lengths beyond its end still opens, marked incomplete: it keeps the
    // elements read so far and can no longer be written.
    bool Open(const std::string& path);

    // Builds an object of the device's frame store: image attributes from its
    // information block, the stamp elements, Photometric Interpretation and an
    // empty pixel data element whose frames are read from the device on writing.
    // The object keeps a weak reference: writing fails once the device is gone.
    bool CreateFromDevice(const std::shared_ptr<IImageDevice>& device);
    // The same over frames copied out of a device (a snapshot), which the object
    // keeps until it is freed.
    bool CreateFromFrames(const std::shared_ptr<IImageDevice>& frames);

    // Inserts or replaces a top-level element (ascending tag order kept). An odd
    // length gets one NUL pad byte. A replaced element keeps its VR.
    bool SetElement(std::uint32_t tag, const void* bytes, std::uint32_t length);
    bool SetText(std::uint32_t tag, std::string_view text) {
        return SetElement(tag, text.data(), std::uint32_t(text.size()));
    }

    // Writes every element to a temporary file renamed over path. Native pixel
    // data: a bare implicit-VR little-endian data set (no preamble, no separate
    // meta information). Encapsulated pixel data (re-encoded or as they came):
    // a file with preamble, "DICM", a meta group and the data set in explicit VR,
    // since readers recognise that encoding only from meta information. Group
    // lengths are recomputed; (0002,0010), when present, names the transfer
    // syntax of what was written. Success means the whole file was written and
    // renamed into place, durable as SetDurability says.
    bool Write(const std::string& path);

    // Stamps and writes with the pixel data re-encoded to lossy JPEG when target
    // is "1.2.840.10008.1.2.4.50" and the source is native little endian; a
    // source in lossy baseline JPEG, RLE or lossless JPEG, and any compressed
    // source asked for lossy JPEG or its own syntax, is written unchanged. Any
    // other target that differs from the source fails for a file source (so a
    // JPEG 2000 or extended JPEG file is never written as native). Manufacturer and
    // model name get the shell's own texts only where the object has none.
    bool WriteConverted(const std::string& path, std::string_view target);

    // How durable a write is when it succeeds: Synced by default (the new file,
    // then its folder: the written file may be the only copy, and callers report
    // it as saved); FileOnly for a writer that syncs the folder itself after a
    // batch; NotSynced still all or nothing.
    void SetDurability(platform::Durability durability) { m_durability = durability; }

    bool IsComplete() const { return m_complete; }
    bool IsExplicit() const { return m_explicit; }
    bool IsConverting() const { return m_converting; }
    const std::string& SourcePath() const { return m_sourcePath; }
    const std::string& SourceSyntax() const { return m_sourceSyntax; }
    const std::string& TargetSyntax() const { return m_targetSyntax; }
    const ImageAttributes& Image() const { return m_image; }
    const std::vector<EditElement>& Elements() const { return m_elements; }
    const EditElement* Find(std::uint32_t tag) const;
    const std::string& LastError() const { return m_lastError; }

private:
    // Sets a text element only when the object holds no value for it.
    bool SetTextUnlessGiven(std::uint32_t tag, std::string_view text);
    struct Writer;
    struct RowContext;

    void Reset();
    bool Fail(std::string text);
    void TakeImageAttributes();
    bool ReadSource(std::uint64_t position, void* buffer, std::size_t size);

    // Writing.
    bool WriteList(Writer& out, const std::vector<EditElement>& list, bool topLevel, bool skipMeta = false);
    bool WritePart10(Writer& out);
    bool WriteNode(Writer& out, const EditElement& node);
    bool CopyFromSource(Writer& out, std::int64_t position, std::uint64_t length, std::size_t block);
    bool WritePixelData(Writer& out, const EditElement& node);
    bool WriteDeviceFrames(Writer& out);
    bool WriteJpegFrames(Writer& out);
    bool CheckConvertible();
    std::string OutputSyntax() const;
    bool ReencodesPixelData() const;
    static int RowCallback(CodecRowRecord* record, void* context);
    bool FillRow(RowContext& context, CodecRowRecord& record);

    platform::UniqueFd m_fd;
    std::uint64_t m_fileSize = 0;
    BlockReader m_source;  // reads of m_fd
    std::weak_ptr<IImageDevice> m_device;
    std::shared_ptr<IImageDevice> m_ownedFrames;  // a snapshot this object keeps alive
    bool m_fromDevice = false;
    std::string m_sourcePath;
    std::vector<EditElement> m_elements;
    ImageAttributes m_image;
    bool m_explicit = false;
    bool m_complete = false;
    bool m_converting = false;
    platform::Durability m_durability = platform::Durability::Synced;
    std::string m_sourceSyntax;
    std::string m_targetSyntax;
    std::vector<std::uint8_t> m_rowBuffer;
    std::string m_lastError;
};
