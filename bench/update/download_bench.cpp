// A 256 MiB archive downloaded from a loopback server: the body streams
// through one buffer, so resident memory stays flat whatever the size.
#include "update/download.hpp"
#include "update/sha256.hpp"

#include "bench_files.hpp"
#include "http_server.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr size_t kBlock = size_t(1) << 20;
constexpr size_t kBlocks = 256;
// Reading resident memory opens a file in /proc, so it is done about once per 4 MiB, some 64 times
// in a download, to hold down its share of the timing.
constexpr uint64_t kSampleEvery = uint64_t(4) << 20;

void BM_Download256MiB(benchmark::State& state) {
    const std::string block = benchfiles::noise(kBlock, 3);
    update::Sha256 h;
    // The body is the same block sent 256 times, so feeding that block to the hash 256 times gives
    // the digest of the whole 256 MiB without building it.
    for (size_t i = 0; i < kBlocks; ++i) h.update(block.data(), block.size());

    testhttp::HttpServer server;
    // The handler holds block by reference; block is declared before the server and so outlives
    // it.
    server.handle("/big.zip", [&block](const testhttp::Request&, testhttp::Conn& c) {
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBlock * kBlocks) +
                    "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        for (size_t i = 0; i < kBlocks; ++i) {
            if (!c.send(block)) return;
        }
    });
    update::Release release;
    release.version = "9.9.9";
    release.update_url = server.url("/big.zip");
    release.size = static_cast<int64_t>(kBlock * kBlocks);
    release.sha256 = h.hexDigest();
    const std::filesystem::path target = benchfiles::scratch("download.zip");

    uint64_t growth = 0;
    bool ok = true;
    for (auto _ : state) {
        const uint64_t before = benchfiles::residentBytes();
        // peak starts at before and only rises, so the unsigned peak - before cannot wrap below
        // zero. A nextSample of 0 makes the first callback take a sample.
        uint64_t peak = before, nextSample = 0;
        std::string error;
        const update::DownloadResult r = update::download(
            release, target, error,
            [&](uint64_t done, uint64_t) {
                if (done < nextSample) return;
                // A sample at 1 MiB done puts the next one at 5 MiB.
                nextSample = done + kSampleEvery;
                peak = std::max(peak, benchfiles::residentBytes());
            },
            nullptr);
        // One failed download keeps ok false for the rest of the run.
        ok = ok && r == update::DownloadResult::Ok;
        if (r != update::DownloadResult::Ok) state.SkipWithError(error.c_str());
        growth = std::max(growth, peak - before);
        std::error_code ec;
        std::filesystem::remove(target, ec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock * kBlocks));
    // The most resident memory grew during any one download; a body held in
    // memory would show 256 here.
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
    state.counters["verified"] = ok ? 1 : 0;
}
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
