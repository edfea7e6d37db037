// A small mutation driver for fuzz targets, so they run under gcc's
// sanitizers without libFuzzer: random inputs, seed files and mutations of
// earlier inputs, for a fixed wall-clock time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Runs each seed input once, then feeds the linked target fresh random bytes or mutated pool
// entries until a steady-clock deadline. Some inputs already tried join the pool, so later
// mutations build on earlier ones. One generator, seeded from the command line, makes the choices,
// so the same seed and the same pool order repeat the same inputs, while the number of runs
// depends on speed. The target's return value is ignored: a fault shows by the process ending
// before the closing line is printed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void mutate(std::vector<uint8_t>& v, std::mt19937_64& rng) {
    // One to eight steps are drawn. A step whose size guard fails changes nothing, so an empty
    // input can come back still empty.
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!v.empty()) v[rng() % v.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!v.empty()) v[rng() % v.size()] = static_cast<uint8_t>(rng());
            break;
        case 2: // interesting value
            if (v.size() >= 4) {
                static const uint32_t vals[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff,
                                                0x7fffffff, 0x80000000u, 0xffffffffu, 64, 65, 256};
                uint32_t x = vals[rng() % (sizeof vals / sizeof vals[0])];
                // Offsets stop at size - 3 exclusive so that four bytes fit: with 4 bytes only
                // offset 0 is possible. The offset may be unaligned, hence memcpy.
                std::memcpy(&v[rng() % (v.size() - 3)], &x, 4);
            }
            break;
        case 3: // truncate
            // The new length is 0 to size - 1, so this step shortens the input and may empty it.
            if (!v.empty()) v.resize(rng() % v.size());
            break;
        case 4: // insert bytes
        {
            const size_t n = 1 + rng() % 16;
            // The position may equal the size, which appends. This is the one step that can make
            // an empty input grow.
            const size_t at = v.empty() ? 0 : rng() % (v.size() + 1);
            std::vector<uint8_t> ins(n);
            for (auto& b : ins) b = static_cast<uint8_t>(rng());
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
            break;
        }
        case 5: // duplicate a block
            // Duplicating can nearly double the input, so inputs of 1 MiB or more are left alone.
            if (v.size() >= 2 && v.size() < (1u << 20)) {
                const size_t a = rng() % v.size();
                const size_t n = 1 + rng() % (v.size() - a);
                // The block is copied out first, because inserting a vector's own range into
                // itself is undefined.
                std::vector<uint8_t> blk(v.begin() + static_cast<std::ptrdiff_t>(a),
                                         v.begin() + static_cast<std::ptrdiff_t>(a + n));
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(rng() % v.size()), blk.begin(), blk.end());
            }
            break;
        default: // erase a block
            if (!v.empty()) {
                const size_t a = rng() % v.size();
                const size_t n = 1 + rng() % (v.size() - a);
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(a + n));
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    uint64_t seed = 1;
    std::vector<std::vector<uint8_t>> pool;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::filesystem::is_directory(a)) {
            for (const auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) pool.push_back(readFile(e.path()));
        } else if (std::filesystem::is_regular_file(a)) {
            pool.push_back(readFile(a));
        }
    }
    // Seed files run as they are first.
    for (const auto& p : pool) LLVMFuzzerTestOneInput(p.data(), p.size());
    // Without an entry, the pick below would take a remainder by zero.
    if (pool.empty()) pool.emplace_back();

    std::mt19937_64 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 64 inputs, so the last batch may run past the deadline.
        for (int k = 0; k < 64; ++k, ++runs) {
            if (rng() % 16 == 0) {
                input.resize(rng() % 512);
                for (auto& b : input) b = static_cast<uint8_t>(rng());
            } else {
                input = pool[rng() % pool.size()];
                mutate(input, rng);
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
            // About one input in 64 is kept by chance, not by what it reached, until the pool
            // holds 256.
            if (pool.size() < 256 && rng() % 64 == 0) pool.push_back(input);
        }
    }
    std::printf("fuzz: %llu runs in %.0f s, no fault\n", static_cast<unsigned long long>(runs), seconds);
    return 0;
}
