// Reads mutated annotation strings: the reader must end, never read or write
// outside the string (run under AddressSanitizer), and never hold more than the
// string can describe. Usage: overlay_string_fuzz [iterations] [seed]
#include "viewer/image/annotation/OverlayString.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Builds a well-formed string to mutate: 0 to 5 records, each letter one of the seven known kinds,
// left and top in [-1000, 999], right and bottom in [0, 1999]. The string comes from the writer,
// so every run starts from the writer's exact form.
std::string Seed(std::mt19937& rng) {
    std::vector<OverlayRecord> records;
    const int count = int(rng() % 6);
    for (int i = 0; i < count; ++i) {
        const char letters[] = "RELMAPT";
        OverlayRecord r;
        r.letter = letters[rng() % 7];
        r.rect = Rect{int(rng() % 2000) - 1000, int(rng() % 2000) - 1000, int(rng() % 2000), int(rng() % 2000)};
        // Only angle and polygon records carry points, 1 to 12 of them, with x in [0, 998] and y
        // in [-998, 0].
        if (r.letter == 'A' || r.letter == 'P')
            for (int p = 0, n = 1 + int(rng() % 12); p < n; ++p) r.points.emplace_back(int(rng() % 999), -int(rng() % 999));
        if (r.letter == 'T') {
            r.colour = rng();
            // Up to 7 text bytes from a five-byte pool that includes bars, so the writer's
            // handling of "|" inside a text is exercised.
            for (int k = 0, n = int(rng() % 8); k < n; ++k) r.text += "a|\x81\x7C|"[rng() % 5];
        }
        records.push_back(r);
    }
    return WriteOverlayString(records);
}

// Makes 1 to 6 random edits. `at` runs up to `s.size()` inclusive, so an insert can append after
// the last byte.
void Mutate(std::string& s, std::mt19937& rng) {
    static const char kBytes[] = "|()-,+0123456789RELMAPTO \x81\x7C\xFF";
    const int steps = 1 + int(rng() % 6);
    for (int i = 0; i < steps; ++i) {
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        // `sizeof kBytes - 1` leaves the array's terminating NUL out of the pool.
        case 0: if (!s.empty() && at < s.size()) s[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
        case 1: s.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
        case 2: if (at < s.size()) s.erase(at, 1 + rng() % 4); break;
        // Inserts a whole signed 32-bit number, which can lie far beyond the coordinate limit or
        // overflow a point count.
        case 3: s.insert(at, std::to_string(int32_t(rng()))); break;
        // Copies up to 16 bytes from elsewhere in the string; `substr` clamps the length at the
        // string's end.
        case 4: if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 16)); break;
        // Truncation can cut a record in half or drop the end token.
        case 5: s.resize(at); break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // `std::mt19937` is deterministic, so the same iterations and seed replay the same strings.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 20261214u;
    std::mt19937 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        std::string s = Seed(rng);
        Mutate(s, rng);
        const auto records = ReadOverlayString(s);
        size_t points = 0, text = 0;
        for (const OverlayRecord& r : records) {
            points += r.points.size();
            text += r.text.size();
            for (const QPoint& p : r.points)
                if (std::abs(p.x()) > kOverlayCoordinateLimit || std::abs(p.y()) > kOverlayCoordinateLimit) {
                    // Each failure prints the mutated string and exits with 1, so the first bad
                    // input can be replayed.
                    std::fprintf(stderr, "point out of range in %s\n", s.c_str());
                    return 1;
                }
        }
        // Every record needs at least three bytes of the string, every point three.
        if (records.size() * 3 > s.size() + 3 || points * 3 > s.size() || text > s.size()) {
            std::fprintf(stderr, "more read than written: %s\n", s.c_str());
            return 1;
        }
        // What was read writes and reads back the same.
        const std::string written = WriteOverlayString(records);
        // Only the writer's output is required to be stable. The mutated input itself may read
        // into a different form.
        if (WriteOverlayString(ReadOverlayString(written)) != written) {
            std::fprintf(stderr, "no stable round trip: %s\n", s.c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld mutated strings read in %.2f s\n", iterations, seconds);
    return 0;
}
