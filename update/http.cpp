/*
 * Runs a GET through libcurl's multi interface on the caller's thread until the body is delivered,
 * something stops it or time runs out. httpGet makes a new Transfer for each hop; onHeader decides
 * at the end of a header block whether it is a redirect, an unwanted status or a body to deliver,
 * and onBody feeds the sink. A callback stops libcurl by returning 0 and leaves the reason in the
 * Transfer's flags, which httpGet must read before libcurl's own result. Redirect targets pass the
 * address checks before they are contacted.
 */
#include "update/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace update {

namespace {

constexpr long kConnectTimeoutMs = 20000; // name resolution and connect
constexpr long kStallSeconds = 30;        // no byte for this long ends a transfer
constexpr long kBufferSize = 262144;
constexpr int kMaxRedirects = 10;
// The longest single wait in httpGet's loop, and so the delay before a cancel is noticed while no
// data flows.
constexpr int kPollMs = 100;

void ensureCurl() {
    // A static local is initialised once even when several threads arrive together, so the global
    // setup runs a single time per process.
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)ready;
}

std::string urlPart(CURLU* u, CURLUPart part) {
    char* s = nullptr;
    std::string out;
    // libcurl allocates the part, so it is copied and then freed. A part the address lacks comes
    // back as an empty string.
    if (curl_url_get(u, part, &s, 0) == CURLUE_OK && s) out = s;
    curl_free(s);
    return out;
}

struct UrlParts {
    bool ok = false;
    std::string scheme, host;
    size_t pathLen = 0, queryLen = 0;
};

UrlParts parseUrl(const std::string& url) {
    UrlParts p;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return p;
    p.scheme = urlPart(u.get(), CURLUPART_SCHEME);
    p.host = urlPart(u.get(), CURLUPART_HOST);
    p.pathLen = urlPart(u.get(), CURLUPART_PATH).size();
    const std::string query = urlPart(u.get(), CURLUPART_QUERY);
    // The question mark counts towards the length: "a=1" gives 4.
    p.queryLen = query.empty() ? 0 : query.size() + 1;
    p.ok = true;
    return p;
}

// Compares text and never looks a name up, so another name that resolves to this machine doesn't
// count. libcurl keeps the brackets around an IPv6 host, hence "[::1]".
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

// Resolves a Location header against the address that answered.
std::string resolveLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    return urlPart(u.get(), CURLUPART_URL);
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// One response: what the callbacks saw.
struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    const ProgressFn* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::string location;
    // The length from the current header block; it becomes total only when that block ends with
    // status 200.
    uint64_t announced = 0;
    long status = 0;
    bool redirect = false;
    bool badStatus = false;
    bool bodyStarted = false;
    bool cancelled = false;
    bool sinkStopped = false;
    uint64_t received = 0;
    uint64_t total = 0;
};

// libcurl calls this once per header line, with the line end included. Any return other than len
// aborts the transfer.
size_t onHeader(char* buf, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t len = size * count;
    const std::string_view line(buf, len);
    // A status line opens a new header block, as after an interim answer, so what the previous
    // block said must not leak into it.
    if (line.starts_with("HTTP/")) {
        t.location.clear();
        t.announced = 0;
    } else if (startsWithNoCase(line, "location:")) {
        t.location = std::string(trim(line.substr(9)));
    } else if (startsWithNoCase(line, "content-length:")) {
        // Digits up to the first other character.
        uint64_t v = 0;
        for (char c : trim(line.substr(15))) {
            // The bound keeps v * 10 + 9 within 64 bits. "123abc" gives 123, and a value without a
            // leading digit gives 0, which means not announced.
            if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) break;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        t.announced = v;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        // The blank line ends the block, so the location and length are complete and the status
        // can be judged.
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        // An interim answer: the real one follows in another header block.
        if (code >= 100 && code < 200) return len;
        const bool redirectCode = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        if (redirectCode && !t.location.empty()) {
            t.redirect = true;
            return 0; // the redirect's own body is not wanted
        }
        if (code != 200) {
            t.status = code;
            t.badStatus = true;
            // Stops before the error page's body, which the sink must never see.
            return 0;
        }
        t.total = t.announced;
        t.bodyStarted = true;
        if (*t.progress) (*t.progress)(0, t.total);
    }
    return len;
}

size_t onBody(char* buf, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t len = size * count;
    // Bytes reach the sink only after a 200 block has ended; others are dropped without stopping
    // the transfer.
    if (len == 0 || !t.bodyStarted) return len;
    if (t.cancel && t.cancel->load()) {
        t.cancelled = true;
        return 0;
    }
    if (!(*t.sink)(buf, len)) {
        t.sinkStopped = true;
        return 0;
    }
    // Counted after the sink has taken the chunk, so a refused chunk is not part of received or of
    // the progress.
    t.received += len;
    if (*t.progress) (*t.progress)(t.received, t.total);
    return len;
}

// Releases everything on each return path of httpGet. The easy handle has to be out of the multi
// handle by then, which httpGet does after its transfer loop.
struct Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    ~Handles() {
        curl_slist_free_all(headers);
        if (multi) curl_multi_cleanup(multi);
        if (easy) curl_easy_cleanup(easy);
    }
};

std::string cutShort(const Transfer& t) {
    return "download cut short (" + std::to_string(t.received) + " of " + std::to_string(t.total) + " bytes)";
}

} // namespace

bool checkAddress(const std::string& url, std::string& error) {
    const UrlParts p = parseUrl(url);
    // The longest accepted host is 255 characters, the longest path 2047, and the longest query
    // 2047 with its question mark.
    if (!p.ok || (p.scheme != "http" && p.scheme != "https") || p.host.empty() || p.host.size() >= 256 ||
        p.pathLen >= 2048 || p.queryLen >= 2048) {
        error = "bad address: " + url;
        return false;
    }
    if (p.scheme == "http" && !isLoopbackHost(p.host)) {
        error = "bad address: " + url + " (plain http only to this computer)";
        return false;
    }
    return true;
}

bool redirectAllowed(const std::string& from, const std::string& to) {
    std::string ignored;
    if (!checkAddress(to, ignored)) return false;
    return !(parseUrl(from).scheme == "https" && parseUrl(to).scheme == "http");
}

// Codes that mean the same to a user share one text; the rest show their number. Cancelling is the
// one text without the step's name.
std::string httpErrorText(const std::string& name, int curlCode) {
    switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return name + ": timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return name + ": server not found";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    case CURLE_COULDNT_CONNECT: return name + ": can't connect";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return name + ": connection lost";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return name + ": secure connection failed";
    default: return name + " failed (error " + std::to_string(static_cast<unsigned>(curlCode)) + ")";
    }
}

bool httpGet(const std::string& url, const BodySink& sink, std::string& error, const ProgressFn& progress,
             const std::atomic<bool>* cancel, std::chrono::milliseconds deadline) {
    if (!checkAddress(url, error)) return false;
    ensureCurl();
    Handles h;
    h.easy = curl_easy_init();
    h.multi = curl_multi_init();
    h.headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    if (!h.easy || !h.multi || !h.headers) {
        error = "HTTP failed (can't start libcurl)";
        return false;
    }
    CURL* e = h.easy;
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // followed here, each hop checked
    // A proxy's answer to CONNECT is not the server's: keep it from the header callback.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancelled request does not wait for a slow name lookup to finish.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Together with the next option this ends a transfer that stays below 1 byte per second for 30
    // s, even when no deadline is set.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);

    // Taken once, outside the hop loop, so the deadline covers all redirects together and not each
    // one anew.
    const auto start = std::chrono::steady_clock::now();
    std::string current = url;
    for (int hop = 0;; ++hop) {
        Transfer t;
        t.easy = e;
        t.sink = &sink;
        t.progress = &progress;
        t.cancel = cancel;
        curl_easy_setopt(e, CURLOPT_URL, current.c_str());
        // A proxy would take loopback traffic off this machine.
        curl_easy_setopt(e, CURLOPT_NOPROXY, isLoopbackHost(parseUrl(current).host) ? "*" : nullptr);
        // t lives for one hop, so both callback pointers must be set again each time round.
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        if (curl_multi_add_handle(h.multi, e) != CURLM_OK) {
            error = "HTTP failed (can't start libcurl)";
            return false;
        }
        CURLcode result = CURLE_OK;
        bool timedOut = false;
        while (true) {
            int running = 0;
            if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
                // Stands for a failure of the multi handle itself, which has no result of its own
                // for this transfer.
                result = CURLE_FAILED_INIT;
                break;
            }
            // Tested before the cancel flag and the deadline, so a transfer that has just finished
            // is judged by its outcome.
            if (running == 0) {
                int left = 0;
                // The transfer's result is available only from its DONE message; without reading
                // it, a failure would look like CURLE_OK.
                while (CURLMsg* m = curl_multi_info_read(h.multi, &left)) {
                    if (m->msg == CURLMSG_DONE) result = m->data.result;
                }
                break;
            }
            // Covers the phases in which onBody isn't called, such as connecting or waiting for a
            // silent server.
            if (cancel && cancel->load()) {
                t.cancelled = true;
                break;
            }
            int waitMs = kPollMs;
            if (deadline.count() > 0) {
                const auto left = deadline - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start);
                if (left.count() <= 0) {
                    timedOut = true;
                    break;
                }
                // Shortens the last wait so the deadline isn't overshot: with 5000 ms allowed and
                // 4950 gone, it waits 50 and not 100.
                if (left.count() < waitMs) waitMs = static_cast<int>(left.count());
            }
            // Returns early when a socket has something to do, so the wait doesn't slow a running
            // transfer.
            curl_multi_poll(h.multi, nullptr, 0, waitMs, nullptr);
        }
        // Needed before the next hop can add the same handle again, and before t, which the
        // callbacks point to, goes away.
        curl_multi_remove_handle(h.multi, e);

        // Before the body starts, errors name the address first asked for, even after redirects.
        const std::string step = t.bodyStarted ? std::string("download") : "GET " + url;
        // The order matters from here on: a stop by a callback also reaches result as a libcurl
        // error, so the flags are read first to give the real reason.
        if (t.cancelled) {
            error = "cancelled";
            return false;
        }
        if (t.sinkStopped) {
            // The sink may have written its own text into the same string, as httpGetString's
            // does; that text is kept.
            if (error.empty()) error = "download stopped";
            return false;
        }
        if (timedOut) {
            error = httpErrorText(step, CURLE_OPERATION_TIMEDOUT);
            return false;
        }
        if (t.redirect) {
            const std::string next = resolveLocation(current, t.location);
            if (next.empty() || !redirectAllowed(current, next)) {
                error = "GET " + url + ": redirect to " + (next.empty() ? t.location : next) + " refused";
                return false;
            }
            // hop starts at 0, so ten redirects are followed and the eleventh is refused.
            if (hop >= kMaxRedirects) {
                error = "GET " + url + ": too many redirects";
                return false;
            }
            current = next;
            continue;
        }
        if (t.badStatus) {
            error = "GET " + url + ": HTTP " + std::to_string(t.status);
            return false;
        }
        // A partial file is let in here to report the byte counts. When no total was announced, it
        // falls through to the "connection lost" text below.
        if (t.bodyStarted && (result == CURLE_OK || result == CURLE_PARTIAL_FILE)) {
            if (t.total != 0 && t.received != t.total) {
                error = cutShort(t);
                return false;
            }
            if (result == CURLE_OK) return true;
        }
        // CURLE_OK without a started body means that no usable answer came, so it is reported as a
        // lost connection.
        error = httpErrorText(step, result == CURLE_OK ? CURLE_GOT_NOTHING : result);
        return false;
    }
}

bool httpGetString(const std::string& url, std::string& out, std::string& error, uint64_t limit,
                   const std::atomic<bool>* cancel, std::chrono::milliseconds deadline) {
    out.clear();
    const BodySink sink = [&](const char* data, uint64_t n) {
        // Tested before appending, so out never passes the limit: with limit 10 and 8 bytes held,
        // a chunk of 3 is refused and out keeps the 8. After a failure out can therefore hold part
        // of a body.
        if (out.size() + n > limit) {
            error = "GET " + url + ": answer too big";
            return false;
        }
        out.append(data, static_cast<size_t>(n));
        return true;
    };
    // The empty progress function is tested before each call, so none is made.
    return httpGet(url, sink, error, {}, cancel, deadline);
}

} // namespace update
