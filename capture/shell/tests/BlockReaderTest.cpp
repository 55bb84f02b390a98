// Reads through the file object's block reader against the file's own bytes:
// inside one block, across block ends, larger than a block, and past the end.

#include "capture/shell/BlockReader.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(BlockReader, EveryReadGivesTheFilesBytesOrFailsAtTheEnd) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pattern.bin").toStdString();
    const std::uint64_t size = 3 * BlockReader::kBlock + 123;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 7919u) >> 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    struct Case {
        std::uint64_t position;
        std::size_t size;
        bool ok;
    };
    const std::uint64_t block = BlockReader::kBlock;
    // In order, as a parser asks: each may hit or miss the block the one before left.
    const Case cases[] = {
        {128, 4, true},                      // first read fills a block
        {0, 8, true},                        // before the block held
        {132, 12, true},                     // inside it
        {block - 4, 8, true},                // across its end
        {block + 10, block, true},           // larger than half a block: straight from the file
        {2 * block - 1, 2, true},            // across the next block end
        {size - 10, 10, true},               // the last bytes
        {size - 10, 11, false},              // one byte past the end
        {size, 1, false},                    // at the end
        {size + 100, 4, false},              // beyond it
        {5, 0, true},                        // nothing asked
        {block / 2, block / 2, true},        // exactly half a block, after misses
    };
    BlockReader reader;
    reader.Attach(fd, size);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got(c.size + 1, 0xEE);
        EXPECT_EQ(reader.Read(c.position, got.data(), c.size), c.ok) << c.position << "+" << c.size;
        if (c.ok) {
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(c.size),
                                   bytes.begin() + std::ptrdiff_t(c.position)))
                << c.position << "+" << c.size;
        }
        EXPECT_EQ(got[c.size], 0xEE) << "wrote past the buffer at " << c.position;
    }

    // A file that shrank after its size was taken: a read inside what is left
    // still succeeds, one beyond it fails.
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    reader.Attach(fd, size);
    std::uint8_t head[16];
    EXPECT_TRUE(reader.Read(900, head, 16));
    EXPECT_TRUE(std::equal(head, head + 16, bytes.begin() + 900));
    EXPECT_FALSE(reader.Read(2000, head, 16));
    ::close(fd);
}

}  // namespace
