/*
 * Runs update::runUpdateTest against a loopback server and compares the one-line JSON report, the
 * return value and the number of archive requests with what a case expects. The fixture supplies
 * the server, a scratch folder and the report path, and turns TMPDIR to a folder that must be
 * empty again after a run. A case publishes its site first and returns the address, then the run
 * writes the report, and only then is it read. A second test covers reports that can't be written.
 */
#include "update/paths.hpp"
#include "update/self_test.hpp"
#include "update/sha256.hpp"

#include "http_server.hpp"
#include "release_site.hpp"
#include "tests/platform/support.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;
using testhttp::HttpServer;

namespace {

class UpdateSelfTest : public testing::Test {
protected:
    HttpServer server;
    fs::path dir = vntest::scratchDir();
    fs::path tmp = dir / "tmp";
    fs::path report = dir / "report.json";

    void SetUp() override {
        // The trial download goes below the system's temporary folder.
        fs::create_directories(tmp);
        // tmp starts out empty, so whatever is found in it later was left by the run under test.
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    // The environment belongs to the whole process, so the setting is dropped before another test
    // can run with it.
    void TearDown() override { unsetenv("TMPDIR"); }

    // The arguments go in unescaped: a caller passes text that is already valid inside a JSON
    // string, as the control byte case below does.
    static std::string line(const std::string& offered, const std::string& result, const std::string& detail) {
        return "{\"current\": \"0.1.0\", \"offered\": \"" + offered + "\", \"result\": \"" + result +
               "\", \"detail\": \"" + detail + "\"}\n";
    }
};

TEST_F(UpdateSelfTest, OneLinePerResult) {
    const std::string archive = ziptest::build({{.name = "varnolet", .data = "program"}});
    const std::string digest = update::sha256Hex(archive);
    // 64 hex digits are a well-formed SHA-256, so only its value is wrong.
    const std::string wrong(64, 'b');
    const struct {
        // Runs in the loop, just before its own case. The base paths differ, so a site left by an
        // earlier case can't answer for a later one.
        std::function<std::string()> publish; // gives the server address
        std::string expected;
        int archiveRequests;
    } cases[] = {
        {[&] {
             testhttp::publishRelease(server, "/a", {.version = "0.1.0", .archive = archive});
             return server.url("/a");
         },
         line("0.1.0", "up_to_date", "0.1.0 is not newer than 0.1.0"), 0},
        {[&] {
             testhttp::publishRelease(server, "/b", {.version = "0.0.3", .archive = archive});
             // An address that ends in a slash still finds /b/release.json.
             return server.url("/b/");
         },
         line("0.0.3", "up_to_date", "0.0.3 is not newer than 0.1.0"), 0},
        {[&] {
             testhttp::publishRelease(server, "/c", {.version = "0.2.0", .archive = archive, .file = "v.zip"});
             return server.url("/c");
         },
         line("0.2.0", "downloaded", std::to_string(archive.size()) + " bytes, SHA-256 OK"), 1},
        {[&] {
             // The file name that climbs out of its folder doesn't change the outcome: the archive
             // is fetched and the digest decides.
             testhttp::publishRelease(server, "/d", {.version = "0.2.0", .archive = archive, .file = "../v.zip",
                                                     .sha256 = wrong});
             return server.url("/d");
         },
         line("0.2.0", "rejected", "SHA-256 " + digest + " doesn't match release.json's " + wrong), 1},
        {[&] {
             // The digest is right here. A zip's end record alone takes 22 bytes, so the archive
             // is surely longer than the stated 5.
             testhttp::publishRelease(server, "/e", {.version = "0.2.0", .archive = archive, .size = 5});
             return server.url("/e");
         },
         line("0.2.0", "rejected", "the download is bigger than release.json says"), 1},
        {[&] {
             testhttp::publishRelease(server, "/f", {.version = "0.2.0", .archive = archive});
             // Must come after publishRelease, which registers the same path; the later answer
             // replaces the archive.
             server.serve("/f/files/archive.zip", "gone", 404);
             return server.url("/f");
         },
         line("0.2.0", "error", "GET " + server.url("/f/files/archive.zip") + ": HTTP 404"), 1},
        {[&] { return server.url("/g"); },
         line("", "error", "GET " + server.url("/g/release.json") + ": HTTP 404"), 0},
        {[&] {
             server.serve("/h/release.json", "{\"version\": 1}");
             return server.url("/h");
         },
         line("", "error", "release.json: no version, update_url, size or sha256"), 0},
        {[&] {
             // A version with a quote, a backslash, a tab and a control byte stays one JSON line.
             testhttp::publishRelease(server, "/i", {.version = "0.0-q\"\\\t\x01", .archive = archive});
             return server.url("/i");
         },
         line("0.0-q\\\"\\\\\\t\\u0001", "up_to_date", "0.0-q\\\"\\\\\\t\\u0001 is not newer than 0.1.0"), 0},
        {[&] { return std::string("https://") + std::string(70, 'n') + ".invalid"; },
         line("", "error", "GET https://" + std::string(70, 'n') + ".invalid/release.json: server not found"), 0},
        {[&] { return std::string("http://example.com"); },
         line("", "error", "bad address: http://example.com/release.json (plain http only to this computer)"), 0},
    };
    for (const auto& c : cases) {
        const std::string url = c.publish();
        // The server's list spans all cases, so this count marks where the requests of this run
        // begin.
        const int before = static_cast<int>(server.requests().size());
        ziptest::writeFile(report, "an older, longer report that must be replaced entirely");
        // 0 says that the report was written, not that the update is good: rejected and error
        // cases expect it too.
        EXPECT_EQ(update::runUpdateTest(url, update::toUtf8(report), "0.1.0"), 0) << url;
        EXPECT_EQ(ziptest::readFile(report), c.expected);
        int archiveRequests = 0;
        const auto seen = server.requests();
        for (size_t i = static_cast<size_t>(before); i < seen.size(); ++i) {
            archiveRequests += seen[i].target.ends_with("/files/archive.zip") ? 1 : 0;
        }
        EXPECT_EQ(archiveRequests, c.archiveRequests) << url;
        // The trial download's folder is gone again.
        EXPECT_TRUE(fs::is_empty(tmp)) << url;
    }
}

// The offered version is up to date, so the check has nothing to fail on and the 1 comes from the
// report path alone: first a missing parent folder, then a path that is itself a folder.
TEST_F(UpdateSelfTest, UnwritableReportFails) {
    testhttp::publishRelease(server, "", {.version = "0.1.0", .archive = "x"});
    EXPECT_EQ(update::runUpdateTest(server.url(), update::toUtf8(dir / "missing" / "report.json"), "0.1.0"), 1);
    EXPECT_EQ(update::runUpdateTest(server.url(), update::toUtf8(dir), "0.1.0"), 1);
    // On Linux /dev/full can be opened but refuses writes for lack of space, which reaches a
    // failure that opening the file doesn't show.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(update::runUpdateTest(server.url(), "/dev/full", "0.1.0"), 1);
    }
}

} // namespace
