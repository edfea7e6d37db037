// SHA-256 of a file as the download verifies an archive, against the
// system's sha256sum on the same file (target: at least 90% of its speed).
#include "update/sha256.hpp"

#include "bench_files.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

// POSIX leaves declaring environ to the program; it is handed to posix_spawnp so that the child
// gets this process's environment.
extern char** environ;

namespace {

constexpr size_t kFileSize = size_t(256) << 20;
constexpr size_t kChunk = 262144; // the download's read size

// Writes the file when built and removes it when destroyed; the error_code overload reports a
// failed removal without throwing from the destructor.
struct TestFile {
    std::filesystem::path path = benchfiles::scratch("sha256.bin");
    TestFile() {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string block = benchfiles::noise(size_t(16) << 20, 7);
        // 256 MiB is a whole number of 16 MiB blocks, so 16 writes come to exactly kFileSize.
        for (size_t done = 0; done < kFileSize; done += block.size()) out.write(block.data(), block.size());
    }
    ~TestFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The static makes the file on the first call and shares it between the benchmarks until the
// program exits.
const TestFile& testFile() {
    static const TestFile f;
    return f;
}

// Gives an empty string when the file cannot be opened. One buffer serves the whole file: 1024
// full reads of 256 KiB for the test file.
std::string hashFile(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<char> buf(kChunk);
    update::Sha256 h;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) h.update(buf.data(), static_cast<uint64_t>(n));
    ::close(fd);
    return h.hexDigest();
}

// Runs sha256sum on the file and gives the digest it printed.
std::string sha256sum(const std::filesystem::path& p) {
    int out[2];
    // Both pipe ends close in the child when sha256sum starts; the copy that adddup2 puts on
    // descriptor 1 does not carry the flag and stays open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string file = p.string();
    char prog[] = "sha256sum";
    char* argv[] = {prog, file.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so read returns 0 once the child is done; were it
    // still open, the loop would never end.
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    // After a failed spawn there is no child to wait for.
    if (rc != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The digest is the first 64 characters printed, ahead of the file name.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text.substr(0, 64) : std::string();
}

void BM_Sha256File(benchmark::State& state) {
    const TestFile& f = testFile();
    for (auto _ : state) benchmark::DoNotOptimize(hashFile(f.path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Sha256sumCommand(benchmark::State& state) {
    const TestFile& f = testFile();
    for (auto _ : state) benchmark::DoNotOptimize(sha256sum(f.path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime(); // the work is in the child

// Both in turn on the same (cached) file: speed = sha256sum's time / ours,
// to be at least 0.9; same = 1 when both digests agree.
void BM_Sha256AgainstSha256sum(benchmark::State& state) {
    const TestFile& f = testFile();
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    bool same = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string a = hashFile(f.path);
        const auto t1 = Clock::now();
        const std::string b = sha256sum(f.path);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        // Two failures would both give empty strings and compare equal; the length test keeps them
        // from counting as agreement.
        same = same && a.size() == 64 && a == b;
    }
    // If sha256sum takes 0.9 s where ours takes 1.0 s, speed is 0.9.
    state.counters["speed"] = ours > 0 ? theirs / ours : 0;
    state.counters["same"] = same ? 1 : 0;
    state.counters["ours_MiBps"] =
        ours > 0 ? static_cast<double>(state.iterations() * kFileSize) / ours / (1 << 20) : 0;
    state.counters["sha256sum_MiBps"] =
        theirs > 0 ? static_cast<double>(state.iterations() * kFileSize) / theirs / (1 << 20) : 0;
}
BENCHMARK(BM_Sha256AgainstSha256sum)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace
