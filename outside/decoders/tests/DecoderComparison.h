#pragma once
// What the tests of our own JPEG decoders share: the rows a decoder delivers,
// a stream held in memory, and dcmtk's rows of the same stream to compare with.

#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/EntropyCoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace codec::testing {

// The rows a decoder delivers, kept as delivered (a delivery starting again at
// row 1 replaces what came before).
struct Rows {
    std::vector<uint8_t> bytes;
    int columns = 0, rows = 0, components = 0, bitsPerSample = 0, delivered = 0;
    bool inOrder = true;

    static int Store(CodecRowRecord* record, void* context)
    {
        auto* self = static_cast<Rows*>(context);
        if (record->rowCounter == 1) {
            *self = Rows{};
            self->columns = record->columns, self->rows = record->rows;
            self->components = record->components, self->bitsPerSample = record->bitsPerSample;
        }
        if (record->rowCounter != self->delivered + 1)
            self->inOrder = false;
        const size_t size = size_t(record->columns) * size_t(record->components) * size_t(record->bitsPerSample / 8);
        self->bytes.insert(self->bytes.end(), record->rowBuffer, record->rowBuffer + size);
        ++self->delivered;
        return 1;
    }
};

inline JpegStream StreamOf(std::vector<uint8_t> bytes)
{
    JpegStream stream;
    stream.frame = ParseJpegFrameInfo(bytes.data(), bytes.size()).value_or(JpegFrameInfo{});
    stream.bytes = std::move(bytes);
    return stream;
}

// dcmtk's rows of the stream; nothing when dcmtk fails.
inline std::optional<Rows> DcmtkRows(JpegStream stream)
{
    Rows rows;
    if (DecodeAndDeliverWithDcmtk(stream, &Rows::Store, &rows) != 1)
        return std::nullopt;
    return rows;
}

using OwnDecoder = OwnDecodeOutcome (*)(const JpegStream& stream, CodecRowCallback callback, void* context);

// Checks that our decoder takes the stream on and gives dcmtk's rows.
inline void ExpectOursLikeDcmtk(OwnDecoder decode, const std::vector<uint8_t>& bytes)
{
    const auto reference = DcmtkRows(StreamOf(bytes));
    ASSERT_TRUE(reference) << "dcmtk cannot decode the stream";
    Rows ours;
    ASSERT_EQ(decode(StreamOf(bytes), &Rows::Store, &ours), OwnDecodeOutcome::Delivered) << "left to dcmtk";
    EXPECT_TRUE(ours.inOrder);
    EXPECT_EQ(ours.delivered, reference->rows);
    EXPECT_EQ(ours.columns, reference->columns);
    EXPECT_EQ(ours.components, reference->components);
    EXPECT_EQ(ours.bitsPerSample, reference->bitsPerSample);
    ASSERT_EQ(ours.bytes.size(), reference->bytes.size());
    size_t differ = 0;
    while (differ < ours.bytes.size() && ours.bytes[differ] == reference->bytes[differ])
        ++differ;
    EXPECT_EQ(differ, ours.bytes.size()) << "first different byte at " << differ;
}

// A damaged stream: our decoder either leaves it to dcmtk or gives dcmtk's
// rows, and the decoding with its dcmtk fallback answers as dcmtk answers.
inline void ExpectDamageGoesAsDcmtkGoes(OwnDecoder decode,
                                        int (*decodeWithFallback)(JpegStream&, CodecRowCallback, void*),
                                        const std::vector<uint8_t>& bytes)
{
    const auto reference = DcmtkRows(StreamOf(bytes));
    Rows ours;
    if (decode(StreamOf(bytes), &Rows::Store, &ours) == OwnDecodeOutcome::Delivered) {
        ASSERT_TRUE(reference) << "ours decoded what dcmtk refuses";
        EXPECT_EQ(ours.bytes, reference->bytes);
    }
    auto stream = StreamOf(bytes);
    Rows delivered;
    EXPECT_EQ(decodeWithFallback(stream, &Rows::Store, &delivered), reference ? 1 : 0);
    if (reference) {
        EXPECT_EQ(delivered.bytes, reference->bytes);
    }
}

}  // namespace codec::testing
