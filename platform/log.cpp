/*
 * Sets up one shared logging state and swaps the console streams' buffers for copies that also
 * feed the log file, so other code logs simply by printing. initLogging fills that state in order:
 * names and paths, the log file, the plain-text copies for the signal handler, the stream buffers,
 * then the crash handlers. The remaining functions read that state or are independent helpers for
 * time, system details, pruning and escaping.
 */
#include "platform/log.hpp"

#include "platform/exe_dir.hpp"
#include "platform/log_state.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sys/utsname.h>
#include <system_error>
#include <vector>

namespace platform {

namespace detail {

LogState& logState() {
    // Built on the first call, so logPath() before initLogging finds a state with an empty path.
    static LogState* state = new LogState;
    return *state;
}

}  // namespace detail

namespace {

long localUtcOffset() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    return tm.tm_gmtoff;
}

}  // namespace

std::string localTimeString(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    char buf[64];
    // strftime returns 0 when text and terminator do not fit in buf, whose contents are then
    // unspecified; the caller gets an empty string instead.
    if (!localtime_r(&now, &tm) || std::strftime(buf, sizeof buf, format, &tm) == 0) return {};
    return buf;
}

std::string osVersionString() {
    utsname u{};
    if (::uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

std::string logPath() {
    return detail::logState().logPath;
}

void writeLogRaw(const std::string& s) {
    detail::logState().file.writeRaw(s);
}

void pruneFiles(const std::filesystem::path& folder, const std::string& extension,
                std::size_t keep, const std::string& prefix, const std::filesystem::path& spare) {
    namespace fs = std::filesystem;
    // The underscore belongs to the match: prefix "app" takes "app_1.log" but leaves "apple_1.log"
    // alone.
    const std::string head = prefix + "_";
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be listed, or an entry that cannot be stepped past,
    // ends the listing: pruning is a courtesy, never a reason to stop.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        if (p.extension() == extension && name.compare(0, head.size(), head) == 0)
            found.push_back(p);
    }
    // The stamps made by initLogging run from year to second in fixed width, so names differing
    // only there sort oldest first.
    std::sort(found.begin(), found.end());
    std::size_t count = found.size();
    for (const fs::path& p : found) {
        if (count <= keep) break;
        if (!spare.empty() && p == spare) continue;
        std::error_code rm;
        fs::remove(p, rm);
        // Counts down even after a failed removal, so an undeletable old file does not cost a
        // newer one its place.
        --count;
    }
}

void initLogging(const InitInfo& info) {
    static std::once_flag once;
    std::call_once(once, [&info] {
        detail::LogState& st = detail::logState();
        st.appName = info.appName;
        st.version = info.version;
        st.filePrefix = info.filePrefix;
        const std::filesystem::path exe = exePath();
        st.logDir = info.folder.empty() ? exe.parent_path() : info.folder;
        // Worked out now because localtime_r is not async-signal-safe.
        st.utcOffset = localUtcOffset();

        const std::string stamp = localTimeString("%Y%m%d_%H%M%S");
        if (!st.logDir.empty()) st.logPath = st.file.create(st.logDir, st.filePrefix, stamp).string();

        // These copies must be complete before installCrashHandlers below, since the handler may
        // need them from then on.
        st.appNameC.add(st.appName.c_str());
        st.versionC.add(st.version.c_str());
        st.prefixC.add(st.filePrefix.c_str());
        st.logDirC.add(st.logDir.c_str());
        st.logPathC.add(st.logPath.c_str());
        st.exeNameC.add(exe.filename().c_str());

        // Never freed: the console streams use them until the very last flush.
        auto* out = new TeeBuf(std::cout.rdbuf(), "", st.file);
        auto* err = new TeeBuf(std::cerr.rdbuf(), " ERROR", st.file);
        // Switched only after both copies have taken the original buffers; a copy made later would
        // wrap another copy instead of the console.
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
        detail::teeCStdio(out, err);

        detail::installCrashHandlers();

        if (!st.logDir.empty()) {
            pruneFiles(st.logDir, ".log", 10, st.filePrefix, st.logPath);
            pruneFiles(st.logDir, ".dmp", 3, st.filePrefix);
        }

        // Printed after the switch, so the banner passes through the copying buffers too.
        if (!st.version.empty()) std::cout << st.appName << " " << st.version << "\n";
        std::cout << st.appName << " started " << localTimeString("%Y-%m-%d %H:%M:%S") << "\n";
        std::cout << "Executable: " << exe.string() << "\n";
        std::cout << "OS: " << osVersionString() << "\n";
#ifdef NDEBUG
        std::cout << "Build: Release\n";
#else
        std::cout << "Build: Debug\n";
#endif
        std::cout.flush();
    });
}

std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            // UTF-8 writes U+0080 to U+009F as c2 followed by 80 to 9f. Both bytes are escaped, so
            // c2 9b becomes \xc2\x9b, while c2 a9 passes unchanged.
            escape(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace platform
