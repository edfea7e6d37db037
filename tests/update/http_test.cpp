/*
 * Runs the updater's digest, address check, HTTP fetch, release.json reading and archive download
 * against a loopback server, and compares the exact error texts. A test registers answers on its
 * own HttpServer, calls the client with the server's address, then checks the returned result, the
 * error and often the server's request log or the file on disk. The HTTP tests build up in layers:
 * plain fetches first, then fetchRelease, then download, whose fixture extends the HTTP one.
 * Handlers run on the server's threads while the test body waits in the client, so whatever a
 * handler refers to must outlive that request.
 */
#include "update/download.hpp"
#include "update/http.hpp"
#include "update/paths.hpp"
#include "update/release.hpp"
#include "update/sha256.hpp"

#include "http_server.hpp"
#include "tests/platform/support.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace fs = std::filesystem;
using testhttp::Conn;
using testhttp::HttpServer;
using testhttp::Request;

namespace {

// A label longer than 63 bytes cannot be put into a DNS query, so the name
// fails to resolve on this machine without any traffic leaving it.
const std::string kUnresolvable = "https://" + std::string(70, 'n') + ".invalid";

// A free loopback port: bound once, then released.
int freePort() {
    // Starting and stopping a whole server yields a port with no listener, which the "can't
    // connect" row needs. The number is read before stop(), while the listener still owns it.
    HttpServer s;
    const int port = s.port();
    s.stop();
    return port;
}

// Each input is hashed twice, in one call and in pieces, and both must agree with the known
// digest. The 56-byte and 112-byte inputs leave no room for the padding in their last 64-byte
// block, so they force an extra one.
TEST(UpdateSha256, StandardVectors) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update::sha256Hex(c.input), c.digest) << c.input.size();
        // Fed in uneven pieces, with empty updates between them.
        update::Sha256 h;
        // Step sizes run 1, 4, 13, 40, 121 and so on, so pieces start at odd places within the
        // hash's 64-byte blocks. The 56-byte input is fed as 1, 4, 13 and then the remaining 38
        // bytes, the last piece being cut by std::min. The empty input skips the loop altogether.
        for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 + 1) {
            h.update(c.input.data() + at, std::min(step, c.input.size() - at));
            h.update(nullptr, 0);
        }
        EXPECT_EQ(h.hexDigest(), c.digest);
        EXPECT_EQ(h.hexDigest(), ""); // finished: a second digest is refused, not wrong
    }
    // No update() call at all must equal hashing the empty input. This relies on the empty input
    // staying the first row of the table.
    update::Sha256 none;
    EXPECT_EQ(none.hexDigest(), cases[0].digest);
}

TEST(UpdateHttpAddress, OnlyTrustedAddresses) {
    const struct {
        std::string url;
        std::string error; // empty: allowed
    } cases[] = {
        {"https://example.com/release.json", ""},
        {"https://example.com", ""},
        {"http://127.0.0.1:8080/x?y=1", ""},
        {"http://127.3.4.5/", ""},
        {"http://localhost:1/", ""},
        {"http://[::1]:8/", ""},
        {"ftp://127.0.0.1/x", "bad address: ftp://127.0.0.1/x"},
        {"file:///etc/passwd", "bad address: file:///etc/passwd"},
        {"no address", "bad address: no address"},
        {"", "bad address: "},
        {"https://", "bad address: https://"},
        {"http://example.com/x", "bad address: http://example.com/x (plain http only to this computer)"},
        {"http://10.1.2.3/x", "bad address: http://10.1.2.3/x (plain http only to this computer)"},
        {"http://128.0.0.1/", "bad address: http://128.0.0.1/ (plain http only to this computer)"},
        {"http://localhost.example.com/", "bad address: http://localhost.example.com/ (plain http only to this computer)"},
        {"https://" + std::string(256, 'h') + "/", "bad address: https://" + std::string(256, 'h') + "/"},
        {"https://h/" + std::string(2047, 'p'), "bad address: https://h/" + std::string(2047, 'p')},
        {"https://h/?" + std::string(2047, 'q'), "bad address: https://h/?" + std::string(2047, 'q')},
    };
    // The error text is compared only for refused addresses; for allowed ones the return value
    // alone counts.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(update::checkAddress(c.url, error), c.error.empty()) << c.url;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    // A host of 255 characters is the longest accepted, the counterpart of the 256-character row
    // in the table.
    std::string error;
    EXPECT_TRUE(update::checkAddress("https://" + std::string(255, 'h') + "/", error)) << error;
}

// A redirect may keep or raise the level of protection but not lower it. From https only https is
// allowed, so even a loopback http address is refused there, although it would be fine as a first
// address. From loopback http, both https and another loopback address are allowed.
TEST(UpdateHttpAddress, Redirects) {
    EXPECT_TRUE(update::redirectAllowed("https://a.example/x", "https://b.example/y"));
    EXPECT_FALSE(update::redirectAllowed("https://a.example/x", "http://a.example/x"));
    EXPECT_FALSE(update::redirectAllowed("https://a.example/x", "http://127.0.0.1/x"));
    EXPECT_TRUE(update::redirectAllowed("http://127.0.0.1/x", "https://a.example/x"));
    EXPECT_TRUE(update::redirectAllowed("http://127.0.0.1/x", "http://localhost:9/y"));
    EXPECT_FALSE(update::redirectAllowed("http://127.0.0.1/x", "http://a.example/x"));
    EXPECT_FALSE(update::redirectAllowed("https://a.example/x", "ftp://a.example/x"));
}

// The first argument becomes the prefix of the text, except for 42, where "cancelled" stands alone
// so that callers see the same text at whatever stage the cancel came. 35 and 60 share one text,
// and a number without its own text is printed as it is.
TEST(UpdateHttpErrors, TextsByResult) {
    EXPECT_EQ(update::httpErrorText("GET u", 28), "GET u: timed out");
    EXPECT_EQ(update::httpErrorText("GET u", 6), "GET u: server not found");
    EXPECT_EQ(update::httpErrorText("GET u", 42), "cancelled");
    EXPECT_EQ(update::httpErrorText("GET u", 7), "GET u: can't connect");
    EXPECT_EQ(update::httpErrorText("download", 56), "download: connection lost");
    EXPECT_EQ(update::httpErrorText("GET u", 60), "GET u: secure connection failed");
    EXPECT_EQ(update::httpErrorText("GET u", 35), "GET u: secure connection failed");
    EXPECT_EQ(update::httpErrorText("GET u", 3), "GET u failed (error 3)");
}

// GoogleTest builds a new fixture object for each test, so handlers, request logs and counts start
// empty every time and tests can reuse the same targets.
class UpdateHttp : public testing::Test {
protected:
    HttpServer server;

    // The default limit of 1 << 20 is 1,048,576 bytes, far above the small bodies used here; tests
    // of the limit pass their own.
    bool get(const std::string& url, std::string& body, std::string& error, uint64_t limit = 1 << 20) {
        return update::httpGetString(url, body, error, limit);
    }
};

TEST_F(UpdateHttp, FetchesWithQueryAndHeaders) {
    server.serve("/a/b?x=1&y=2", "hello");
    server.serve("/", "root");
    std::string body, error;
    ASSERT_TRUE(get(server.url("/a/b?x=1&y=2"), body, error)) << error;
    EXPECT_EQ(body, "hello");
    EXPECT_TRUE(error.empty());
    // An address without a target must arrive at the server as "/", which the second logged
    // request confirms.
    ASSERT_TRUE(get(server.url(), body, error)) << error;
    EXPECT_EQ(body, "root");
    const std::vector<Request> seen = server.requests();
    // A fatal check, because the lines below index the log and would read past its end if a
    // request were missing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/a/b?x=1&y=2");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Varnolet/0.1.0");
    EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
    EXPECT_EQ(seen[0].headers.count("accept-encoding"), 0u); // bytes arrive as stored
    EXPECT_EQ(seen[1].target, "/");
}

// Answers other than success are reported by number, and so is a 302 that names no location, since
// there is nothing to follow. "/unknown" has no handler, so the 404 comes from the server itself.
// The https row speaks TLS to a port that answers in plain HTTP, so the handshake fails.
TEST_F(UpdateHttp, StatusAndTransportErrors) {
    server.serve("/gone", "missing", 404);
    server.serve("/broken", "oops", 500);
    server.serve("/moved-nowhere", "x", 302);
    const int closed = freePort();
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {server.url("/gone"), "GET " + server.url("/gone") + ": HTTP 404"},
        {server.url("/broken"), "GET " + server.url("/broken") + ": HTTP 500"},
        {server.url("/moved-nowhere"), "GET " + server.url("/moved-nowhere") + ": HTTP 302"},
        {server.url("/unknown"), "GET " + server.url("/unknown") + ": HTTP 404"},
        {"http://127.0.0.1:" + std::to_string(closed) + "/x",
         "GET http://127.0.0.1:" + std::to_string(closed) + "/x: can't connect"},
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/",
         "GET https://127.0.0.1:" + std::to_string(server.port()) + "/: secure connection failed"},
        {kUnresolvable + "/release.json", "GET " + kUnresolvable + "/release.json: server not found"},
        {"ftp://127.0.0.1/x", "bad address: ftp://127.0.0.1/x"},
    };
    for (const auto& c : cases) {
        std::string body = "stale", error;
        EXPECT_FALSE(get(c.url, body, error)) << c.url;
        EXPECT_EQ(error, c.error);
    }
}

// The prefix tells how far the request got: a reset before any answer names the request, while one
// after the headers says "download".
TEST_F(UpdateHttp, ConnectionResetIsAConnectionLost) {
    server.handle("/reset-head", [](const Request&, Conn& c) { c.reset(); });
    server.handle("/reset-body", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + std::string(1000, 'r'));
        // A reset can discard bytes that have arrived but haven't been read. Without the pause the
        // headers could be lost with them, and the error would start with "GET" as in the first
        // case.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the client has read what was sent
        c.reset();
    });
    std::string body, error;
    EXPECT_FALSE(get(server.url("/reset-head"), body, error));
    EXPECT_EQ(error, "GET " + server.url("/reset-head") + ": connection lost");
    EXPECT_FALSE(get(server.url("/reset-body"), body, error));
    EXPECT_EQ(error, "download: connection lost");
}

TEST_F(UpdateHttp, AProxysTunnelAnswerIsNotTheServersAnswer) {
    // The proxy opens the tunnel and the secure connection through it fails:
    // that failure is reported, not the tunnel's own answer.
    server.handle("updates.example:443", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 Connection established\r\n\r\n");
    });
    // An exemption list in the caller's environment could make the client bypass the proxy, and
    // the test would then depend on the machine it runs on.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("https_proxy", server.url().c_str(), 1);
    std::string body, error;
    EXPECT_FALSE(get("https://updates.example/release.json", body, error));
    // Removed before the fatal check below, which returns early on failure; otherwise later tests
    // in this process would go through a server that no longer exists.
    unsetenv("https_proxy");
    EXPECT_EQ(error, "GET https://updates.example/release.json: secure connection failed");
    // Exactly one request means that the client didn't try again after the failed tunnel.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "CONNECT");
}

// The three paths in the first loop give the location as an absolute path, a full address and a
// relative name, where "final" seen from "/r303" resolves to "/final". "/r307" leads through
// "/r308", so it also covers a chain and a query in the location.
TEST_F(UpdateHttp, FollowsCheckedRedirects) {
    server.serve("/final", "landed");
    server.redirect("/r301", "/final", 301);
    server.redirect("/r302", server.url("/final"), 302);
    server.redirect("/r303", "final", 303);
    server.redirect("/r307", "/r308", 307);
    server.redirect("/r308", "/final?from=308", 308);
    server.serve("/final?from=308", "landed too");
    server.redirect("/loop", "/loop");
    server.redirect("/away", "http://example.com/evil.zip");
    server.redirect("/ftp", "ftp://127.0.0.1/evil.zip");
    for (const char* path : {"/r301", "/r302", "/r303"}) {
        // Fresh strings in every round, so "landed" can't be left over from the previous path.
        std::string body, error;
        EXPECT_TRUE(get(server.url(path), body, error)) << path << error;
        EXPECT_EQ(body, "landed");
    }
    std::string body, error;
    EXPECT_TRUE(get(server.url("/r307"), body, error)) << error;
    EXPECT_EQ(body, "landed too");

    EXPECT_FALSE(get(server.url("/loop"), body, error));
    EXPECT_EQ(error, "GET " + server.url("/loop") + ": too many redirects");
    // The first request plus ten followed redirects make 11; the eleventh redirect is the one
    // refused.
    EXPECT_EQ(server.count("/loop"), 11);
    // Refusals name the address first asked for as well as the forbidden location, so the text
    // shows where the redirect came from.
    EXPECT_FALSE(get(server.url("/away"), body, error));
    EXPECT_EQ(error, "GET " + server.url("/away") + ": redirect to http://example.com/evil.zip refused");
    EXPECT_FALSE(get(server.url("/ftp"), body, error));
    EXPECT_EQ(error, "GET " + server.url("/ftp") + ": redirect to ftp://127.0.0.1/evil.zip refused");
}

// Covers the ways a body's real length can differ from what was announced: no length, where
// closing the connection marks the end, then too few bytes and too many. After that come the size
// limit's edges.
TEST_F(UpdateHttp, BodiesWithAndWithoutLength) {
    server.handle("/nolength", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(300000, 'n'));
    });
    server.handle("/short", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(40, 's'));
    });
    server.handle("/extra", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfour and more");
    });
    server.serve("/ten", "0123456789");
    server.serve("/eleven", "0123456789!");

    std::vector<std::pair<uint64_t, uint64_t>> seen;
    std::string body;
    std::string error;
    const update::BodySink sink = [&](const char* d, uint64_t n) {
        body.append(d, n);
        return true;
    };
    const update::ProgressFn progress = [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); };
    ASSERT_TRUE(update::httpGet(server.url("/nolength"), sink, error, progress)) << error;
    EXPECT_EQ(body, std::string(300000, 'n'));
    ASSERT_GE(seen.size(), 2u);
    // A total of 0 means the length is unknown. The first report comes before any data and the
    // last one carries the full count, here (0, 0) and (300000, 0).
    EXPECT_EQ(seen.front(), std::make_pair(uint64_t(0), uint64_t(0)));
    EXPECT_EQ(seen.back(), std::make_pair(uint64_t(300000), uint64_t(0)));

    EXPECT_FALSE(get(server.url("/short"), body, error));
    EXPECT_EQ(error, "download cut short (40 of 100 bytes)");

    // The string still holds data from the earlier fetches, so this also shows that httpGetString
    // replaces its contents instead of adding to them.
    EXPECT_TRUE(get(server.url("/extra"), body, error)) << error;
    EXPECT_EQ(body, "four"); // only the announced length counts

    // The limit is inclusive: ten bytes pass with a limit of 10, eleven don't.
    EXPECT_TRUE(get(server.url("/ten"), body, error, 10)) << error;
    EXPECT_EQ(body, "0123456789");
    EXPECT_FALSE(get(server.url("/eleven"), body, error, 10));
    EXPECT_EQ(error, "GET " + server.url("/eleven") + ": answer too big");
    // With no announced length the excess shows only by counting the bytes as they arrive; 300,000
    // bytes are one more than this limit.
    EXPECT_FALSE(get(server.url("/nolength"), body, error, 299999));
    EXPECT_EQ(error, "GET " + server.url("/nolength") + ": answer too big");
}

TEST_F(UpdateHttp, ProgressCountsUpToTheTotal) {
    const std::string big(1 << 20, 'b');
    server.serve("/big", big);
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    std::string error;
    uint64_t got = 0;
    ASSERT_TRUE(update::httpGet(
        server.url("/big"), [&](const char*, uint64_t n) { return (got += n), true; }, error,
        [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); }))
        << error;
    EXPECT_EQ(got, big.size());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(uint64_t(0), uint64_t(big.size())));
    EXPECT_EQ(seen.back(), std::make_pair(uint64_t(big.size()), uint64_t(big.size())));
    // Equal neighbours are allowed, as the same count may be reported more than once; it just
    // mustn't go backwards.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first);
}

// A sink that returns false ends the transfer. If it leaves the error empty, a general text is
// filled in; if it has written one, that text is kept. The second sink does so by writing to the
// same string that is passed to httpGet.
TEST_F(UpdateHttp, SinkStopsTheTransfer) {
    server.serve("/data", std::string(1000, 'd'));
    std::string error;
    EXPECT_FALSE(update::httpGet(server.url("/data"), [](const char*, uint64_t) { return false; }, error));
    EXPECT_EQ(error, "download stopped");
    error.clear();
    EXPECT_FALSE(update::httpGet(
        server.url("/data"),
        [&](const char*, uint64_t) {
            error = "my own reason";
            return false;
        },
        error));
    EXPECT_EQ(error, "my own reason");
}

TEST_F(UpdateHttp, CancelTakesEffectWithinOneRead) {
    server.stallAfter("/stall", 1000);
    std::atomic<bool> cancel{false};
    std::string error;
    // Cancelled as soon as the first bytes arrive: the next read stops.
    EXPECT_FALSE(update::httpGet(
        server.url("/stall"), [](const char*, uint64_t) { return true; }, error,
        [&](uint64_t done, uint64_t) {
            // The opening report has done at 0 and must not cancel, so that the flag is raised in
            // the middle of a transfer and not before it.
            if (done > 0) cancel = true;
        },
        &cancel));
    EXPECT_EQ(error, "cancelled");

    // Cancelled from another thread while the server says nothing.
    std::promise<void> started;
    // The callback runs on the server's thread once the 10 bytes are sent, so the cancel can't
    // come too early. A promise may be fulfilled only once: a second request to "/stall2" would
    // make set_value throw.
    server.stallAfter("/stall2", 10, [&started] { started.set_value(); });
    std::atomic<bool> cancel2{false};
    std::thread canceller([&] {
        started.get_future().wait();
        cancel2 = true;
    });
    std::string error2;
    // No progress function is given here, so the flag has to be noticed without one, and while no
    // data arrives.
    EXPECT_FALSE(update::httpGet(server.url("/stall2"), [](const char*, uint64_t) { return true; }, error2, {},
                                 &cancel2));
    canceller.join();
    EXPECT_EQ(error2, "cancelled");

    // Already cancelled: no request at all.
    std::string error3;
    EXPECT_FALSE(update::httpGet(server.url("/stall"), [](const char*, uint64_t) { return true; }, error3, {},
                                 &cancel2));
    EXPECT_EQ(error3, "cancelled");
}

// One server goes silent in the body, the other before the headers, and the same 200 ms must end
// both. The text again shows the stage: "download" once the body has begun, the request's name
// before that.
TEST_F(UpdateHttp, DeadlineBoundsTheWholeRequest) {
    server.stallAfter("/slow-body", 10);
    server.handle("/slow-head", [](const Request&, Conn& c) { c.stall(); });
    std::string body, error;
    EXPECT_FALSE(update::httpGetString(server.url("/slow-body"), body, error, 1 << 20, nullptr,
                                       std::chrono::milliseconds(200)));
    EXPECT_EQ(error, "download: timed out");
    EXPECT_FALSE(update::httpGetString(server.url("/slow-head"), body, error, 1 << 20, nullptr,
                                       std::chrono::milliseconds(200)));
    EXPECT_EQ(error, "GET " + server.url("/slow-head") + ": timed out");
}

// release.json

const std::string kDigest(64, 'a');

// Only adds the outer braces. Quotes and commas are up to the caller, which lets the error tests
// leave members out or give them wrong types.
std::string releaseJson(const std::string& members) { return "{" + members + "}"; }

// Checks the clean-up done on the way in: trailing slashes of the site address are dropped, the
// digest is put in lower case, 1000.5 is rounded to 1001, and unknown members are ignored. An
// update_url starting with "/" is joined to the site's folder, not to the server's root.
TEST_F(UpdateHttp, ReleaseIsReadAndValidated) {
    server.serve("/site/release.json",
                 releaseJson("\"version\":\"0.2.0\",\"file\":\"varnolet-0.2.0.zip\",\"sha256\":\"" +
                             std::string(64, 'A') +
                             "\",\"notes\":\"Better \\\"pumps\\\"\",\"update_url\":\"/files/x.zip\",\"size\":1000.5,"
                             "\"extra\":[1,2]"));
    update::Release r;
    r.version = "stale";
    // Success must leave the error string alone, so it starts with a text that would show any
    // change.
    std::string error = "untouched";
    ASSERT_TRUE(update::fetchRelease(server.url("/site///"), r, error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(r.version, "0.2.0");
    EXPECT_EQ(r.file, "varnolet-0.2.0.zip");
    EXPECT_EQ(r.sha256, std::string(64, 'a'));
    EXPECT_EQ(r.notes, "Better \"pumps\"");
    EXPECT_EQ(r.update_url, server.url("/site/files/x.zip"));
    EXPECT_EQ(r.size, 1001);
    EXPECT_EQ(server.count("/site/release.json"), 1);
}

TEST_F(UpdateHttp, ReleaseUrlsAndSizes) {
    const struct {
        std::string members;
        std::string url; // expected update_url; "" = server.url("/b") + the value
        int64_t size;
    } cases[] = {
        {"\"update_url\":\"files/x.zip\",\"size\":5", "/b/files/x.zip", 5},
        {"\"update_url\":\"/files/x.zip\",\"size\":5", "/b/files/x.zip", 5},
        {"\"update_url\":\"https://cdn.example/x.zip\",\"size\":5", "https://cdn.example/x.zip", 5},
        {"\"update_url\":\"HTTPS://cdn.example/x.zip\",\"size\":5", "/b/HTTPS://cdn.example/x.zip", 5},
        {"\"update_url\":\"x\",\"size\":-1", "/b/x", 0},
        {"\"update_url\":\"x\",\"size\":\"12\"", "/b/x", 0},
        {"\"update_url\":\"x\",\"size\":null", "/b/x", 0},
        {"\"update_url\":\"x\",\"size\":2147483647", "/b/x", 2147483647},
        {"\"update_url\":\"x\",\"size\":0.4", "/b/x", 0},
    };
    for (const auto& c : cases) {
        // Every row uses the same target, so serve() has to replace the previous answer.
        server.serve("/b/release.json",
                     releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\"," + c.members));
        update::Release r;
        std::string error;
        ASSERT_TRUE(update::fetchRelease(server.url("/b"), r, error)) << c.members << error;
        // Expected values starting with "/" are completed with this server's address, whose port
        // changes from run to run; others are compared as written.
        EXPECT_EQ(r.update_url, c.url.starts_with("/") ? server.url(c.url) : c.url) << c.members;
        EXPECT_EQ(r.size, c.size) << c.members;
    }
}

// A missing size is an error, unlike one of the wrong type, which reads as 0. The digest rows have
// 63 and 65 characters, one to either side of the right length. 2147483648 is one above the
// largest size, and 1e400 is too big for a double. Positions in JSON errors count from 0: the
// stray brace in the last row is character 15.
TEST_F(UpdateHttp, ReleaseErrors) {
    const std::string invalid = "release.json: no version, update_url, size or sha256";
    const std::string base = "\"sha256\":\"" + kDigest + "\",\"update_url\":\"x\",\"size\":1";
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {releaseJson(base), invalid},
        {releaseJson("\"version\":1," + base), invalid},
        {releaseJson("\"version\":\"\"," + base), invalid},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\",\"update_url\":\"x\""), invalid},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\",\"size\":1"), invalid},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest.substr(1) + "\",\"update_url\":\"x\",\"size\":1"),
         invalid},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "a\",\"update_url\":\"x\",\"size\":1"), invalid},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\",\"update_url\":\"x\",\"size\":1e400"),
         "release.json: size out of range"},
        {releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\",\"update_url\":\"x\",\"size\":2147483648"),
         "release.json: size out of range"},
        {"<html>not json</html>", "release.json: bad JSON: expected '{' at 0"},
        {"{\"version\":\"1\",}", "release.json: bad JSON: expected '\"' at 15"},
    };
    for (const auto& c : cases) {
        server.serve("/release.json", c.body);
        update::Release r;
        std::string error;
        EXPECT_FALSE(update::fetchRelease(server.url(), r, error)) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
    }
    update::Release r;
    std::string error;
    EXPECT_FALSE(update::fetchRelease(server.url("/none"), r, error));
    EXPECT_EQ(error, "GET " + server.url("/none/release.json") + ": HTTP 404");
    // A failed fetch leaves the version of a new Release empty, so no half-read data looks like a
    // result.
    EXPECT_TRUE(r.version.empty());
}

TEST_F(UpdateHttp, ReleaseSizeLimitIsOneMebibyte) {
    std::string json = releaseJson("\"version\":\"1\",\"sha256\":\"" + kDigest + "\",\"update_url\":\"x\",\"size\":1");
    // Spaces after the closing brace are valid JSON, so padding brings the text to exactly
    // 1,048,576 bytes without changing its meaning. One more space then goes over the limit.
    json += std::string(1048576 - json.size(), ' ');
    server.serve("/fits/release.json", json);
    server.serve("/over/release.json", json + " ");
    update::Release r;
    std::string error;
    EXPECT_TRUE(update::fetchRelease(server.url("/fits"), r, error)) << error;
    EXPECT_FALSE(update::fetchRelease(server.url("/over"), r, error));
    EXPECT_EQ(error, "GET " + server.url("/over/release.json") + ": answer too big");
}

TEST_F(UpdateHttp, ReleaseFetchCanBeCancelled) {
    server.handle("/slow/release.json", [](const Request&, Conn& c) { c.stall(); });
    // The flag is set before the call, and the handler never answers, so a fetch that ignored the
    // flag would sit in the stall and not end as "cancelled".
    std::atomic<bool> cancel{true};
    update::Release r;
    std::string error;
    EXPECT_FALSE(update::fetchRelease(server.url("/slow"), r, error, &cancel));
    EXPECT_EQ(error, "cancelled");
}

// Download

class UpdateDownload : public UpdateHttp {
protected:
    // Must stay above target, which is built from it: members are initialised in the order of
    // their declaration.
    fs::path dir = vntest::scratchDir();
    // Nothing in this fixture creates the "dl" folder, so download() is expected to make missing
    // parent folders.
    fs::path target = dir / "dl" / "archive.zip";

    // Serves the body and returns a Release that describes it correctly. Tests then spoil a single
    // field or point update_url elsewhere, so a failure can be traced to that one change.
    update::Release release(const std::string& body, const std::string& path = "/archive") {
        server.serve(path, body);
        update::Release r;
        r.version = "0.2.0";
        r.update_url = server.url(path);
        r.size = static_cast<int64_t>(body.size());
        r.sha256 = update::sha256Hex(body);
        return r;
    }
};

TEST_F(UpdateDownload, ExactSizeAndDigest) {
    const std::string body(700000, 'z');
    const update::Release r = release(body);
    std::string error;
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    EXPECT_EQ(update::download(r, target, error, [&](uint64_t d, uint64_t t) { seen.emplace_back(d, t); }, nullptr),
              update::DownloadResult::Ok)
        << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(ziptest::readFile(target), body);
    ASSERT_FALSE(seen.empty());
    // The last report must have reached the total, so a progress bar ends full.
    EXPECT_EQ(seen.back(), std::make_pair(uint64_t(body.size()), uint64_t(body.size())));
}

// No body bytes ever arrive here, so the file can't depend on a first piece of data to be created.
TEST_F(UpdateDownload, EmptyArchiveOfSizeZero) {
    const update::Release r = release("");
    std::string error;
    EXPECT_EQ(update::download(r, target, error, {}, nullptr), update::DownloadResult::Ok) << error;
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

// Rejected means that the server delivered, but not what release.json promises; Error is for
// transfers and writes that fail. The body has 16 bytes, so the rows announce 15, 0 and 17, and a
// size of 0 is taken literally, not as unknown. The last two rows keep the right size, so only the
// digest can fail.
TEST_F(UpdateDownload, RejectedDownloadsLeaveNoFile) {
    const std::string body = "the real archive";
    const struct {
        std::function<void(update::Release&)> change;
        std::string error;
    } cases[] = {
        {[&](update::Release& r) { r.size -= 1; }, "the download is bigger than release.json says"},
        {[&](update::Release& r) { r.size = 0; }, "the download is bigger than release.json says"},
        {[&](update::Release& r) { r.size += 1; },
         "size " + std::to_string(body.size()) + " bytes, release.json says " + std::to_string(body.size() + 1)},
        {[&](update::Release& r) { r.sha256 = std::string(64, '0'); },
         "SHA-256 " + update::sha256Hex(body) + " doesn't match release.json's " + std::string(64, '0')},
        {[&](update::Release& r) { r.sha256 = "short"; },
         "SHA-256 " + update::sha256Hex(body) + " doesn't match release.json's short"},
    };
    for (const auto& c : cases) {
        update::Release r = release(body);
        c.change(r);
        // An earlier file at the target must be gone as well after a rejection, so that it can't
        // be mistaken for the new archive.
        ziptest::writeFile(target, "an older file");
        std::string error;
        EXPECT_EQ(update::download(r, target, error, {}, nullptr), update::DownloadResult::Rejected) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fs::exists(target)) << c.error;
    }
}

TEST_F(UpdateDownload, FailedDownloadsLeaveNoFile) {
    server.handle("/short", [](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(40, 's'));
    });
    update::Release r = release("x");
    // Agrees with the Content-Length the handler announces, so the broken transfer is what fails
    // and not the comparison of sizes.
    r.size = 100;
    r.update_url = server.url("/short");
    std::string error;
    EXPECT_EQ(update::download(r, target, error, {}, nullptr), update::DownloadResult::Error);
    EXPECT_EQ(error, "download cut short (40 of 100 bytes)");
    EXPECT_FALSE(fs::exists(target));

    r.update_url = server.url("/missing");
    EXPECT_EQ(update::download(r, target, error, {}, nullptr), update::DownloadResult::Error);
    EXPECT_EQ(error, "GET " + server.url("/missing") + ": HTTP 404");
    EXPECT_FALSE(fs::exists(target));

    server.stallAfter("/stall", 100);
    r.update_url = server.url("/stall");
    // The same number stallAfter announces, which keeps the size out of play until the cancel
    // arrives.
    r.size = 100000000;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(update::download(r, target, error, [&](uint64_t d, uint64_t) { cancel = d > 0; }, &cancel),
              update::DownloadResult::Error);
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(UpdateDownload, ATricklingServerMeetsTheOverallDeadline) {
    // The floor rate sets the allowance: 32 KiB/s plus a minute.
    EXPECT_EQ(update::downloadDeadline(0), std::chrono::milliseconds(60000));
    // 1,000,000 bytes at 32,768 bytes per second take 30,517.6 ms; the fraction is dropped and
    // 60,000 ms added, which gives 90,517. For the largest archive, the size times 1000 no longer
    // fits in 32 bits.
    EXPECT_EQ(update::downloadDeadline(1000000), std::chrono::milliseconds(90517));
    EXPECT_EQ(update::downloadDeadline(update::kMaxArchiveSize), std::chrono::milliseconds(65595999));

    // 1,000,000 bytes announced, then 2 bytes at a time for 30 s: never slow
    // enough for the stall limit, so only the deadline ends it.
    server.handle("/trickle", [](const Request&, Conn& c) {
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")) return;
        // 600 rounds of 50 ms make the 30 s. send() returns false once the client has gone, which
        // ends the loop early and lets the server's thread finish.
        for (int i = 0; i < 600 && c.send("tt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    update::Release r = release("x");
    r.size = 1000000;
    r.update_url = server.url("/trickle");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    // The last argument replaces the deadline worked out from the size, which would be over 90 s
    // here.
    EXPECT_EQ(update::download(r, target, error, {}, nullptr, std::chrono::milliseconds(1500)),
              update::DownloadResult::Error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, "download: timed out");
    // The lower bound leaves 100 ms for timer inaccuracy. The upper one is generous for slow
    // machines, yet far below the 30 s after which the handler would stop by itself.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_FALSE(fs::exists(target));
}

// httpGet reports a total of 0 when no length is announced; download() has to put the release's
// size in its place, from the first report on.
TEST_F(UpdateDownload, UnknownLengthReportsTheAnnouncedSize) {
    const std::string body(500000, 'u');
    update::Release r = release(body);
    // The body is captured by copy because the handler is stored in the server, which lives longer
    // than this function's locals.
    server.handle("/nolength", [body](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    });
    r.update_url = server.url("/nolength");
    std::vector<uint64_t> totals;
    std::string error;
    EXPECT_EQ(update::download(r, target, error, [&](uint64_t, uint64_t t) { totals.push_back(t); }, nullptr),
              update::DownloadResult::Ok)
        << error;
    ASSERT_FALSE(totals.empty());
    for (uint64_t t : totals) EXPECT_EQ(t, body.size());
}

TEST_F(UpdateDownload, UnwritableTargets) {
    const update::Release r = release("data");
    ziptest::writeFile(dir / "file", "a file, not a folder");
    std::string error;
    // The parent is a regular file, so the target can't even be opened, and the text has no hint
    // about a full disk.
    EXPECT_EQ(update::download(r, dir / "file" / "archive.zip", error, {}, nullptr), update::DownloadResult::Error);
    EXPECT_EQ(error, "can't write " + update::toUtf8(dir / "file" / "archive.zip"));

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A link to a device that is always full; deleting the link leaves the device alone.
    for (const std::string& body : {std::string("small, fails when the file is closed"), std::string(600000, 'f')}) {
        const update::Release big = release(body, "/full");
        const fs::path full = dir / "full.zip";
        // Throws if the name is taken, so the second round also depends on the first download
        // having removed its link.
        fs::create_symlink("/dev/full", full);
        EXPECT_EQ(update::download(big, full, error, {}, nullptr), update::DownloadResult::Error);
        EXPECT_EQ(error, "can't write " + update::toUtf8(full) + " (disk full?)");
        // symlink_status looks at the link itself. A plain exists() would follow it to the device,
        // and so would not show whether the link was deleted.
        EXPECT_FALSE(fs::exists(fs::symlink_status(full)));
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

} // namespace
