/*
 * Runs a small HTTP server on the loopback address for tests. One thread accepts connections and
 * gives each its own thread, which reads a single request head, records it, runs the handler
 * registered for that exact target or answers 404, and closes the socket. The handlers, the
 * request log and the list of threads are shared under mutex_. Blocking waits poll in steps of 20
 * ms and check stopping_, which lets stop() end the threads without closing sockets under them.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace testhttp {

namespace {

const char* reasonText(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The caller must have seen the blank line that ends the head, since the code relies on finding a
// line end. Header names are stored in lower case, so look them up that way; a repeated header
// keeps its last value. A first line with fewer than two spaces fails.
bool parseRequest(const std::string& head, Request& r) {
    const size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t a = first.find(' ');
    const size_t b = first.find(' ', a + 1);
    // If the first space is missing, a + 1 wraps to 0 and the second search finds nothing either,
    // so one test after both is enough.
    if (a == std::string::npos || b == std::string::npos) return false;
    r.method = first.substr(0, a);
    r.target = first.substr(a + 1, b - a - 1);
    size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string line = head.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            r.headers[name] = line.substr(v);
        }
        pos = end + 2;
    }
    return true;
}

} // namespace

// The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed client
// into a false result instead of a SIGPIPE that would kill the test process.
bool Conn::send(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Keeps the connection open without sending, until the limit, a server stop or the client's
// hang-up. Bytes that arrive meanwhile are discarded.
void Conn::stall(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stopping_.load() && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[256];
            if (::recv(fd_, buf, sizeof buf, 0) <= 0) return; // the client hung up
        }
    }
}

// A linger time of zero makes close() send a reset instead of a normal end. Nothing happens until
// serveConnection closes the socket.
void Conn::reset() {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    reset_ = ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

// Each extra header must bring its own line end, because the blank line before the body follows
// directly.
std::string response(int status, const std::string& body, const std::string& extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonText(status) + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

HttpServer::HttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("test server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so parallel test runs don't collide; getsockname
    // then reads which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The destructor doesn't run when a constructor throws, so the socket is closed here by hand.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test server: bind");
    }
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread(&HttpServer::acceptLoop, this);
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void HttpServer::handle(const std::string& target, Handler h) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[target] = std::move(h);
}

void HttpServer::serve(const std::string& target, const std::string& body, int status,
                       const std::string& extraHeaders) {
    const std::string whole = response(status, body, extraHeaders);
    handle(target, [whole](const Request&, Conn& c) { c.send(whole); });
}

void HttpServer::redirect(const std::string& target, const std::string& location, int status) {
    serve(target, "moved", status, "Location: " + location + "\r\n");
}

// Announces far more data than it sends, so the client keeps waiting for the rest. The callback
// runs on the connection's thread once the first bytes are sent.
void HttpServer::stallAfter(const std::string& target, size_t bytes, std::function<void()> started) {
    handle(target, [bytes, started = std::move(started)](const Request&, Conn& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n" + std::string(bytes, 's'));
        if (started) started();
        c.stall();
    });
}

std::vector<Request> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Requests are recorded before the handler lookup, so those answered with 404 count too.
int HttpServer::count(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Request& r : requests_) n += r.target == target ? 1 : 0;
    return n;
}

// Only the first call does the work. The accept thread is joined first, so no connection can be
// added after the list is taken.
void HttpServer::stop() {
    if (stopping_.exchange(true)) return;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are joined without the lock: they need it themselves to record a request,
        // and holding it here would deadlock.
        conns.swap(connections_);
    }
    for (std::thread& t : conns) t.join();
    ::close(listenFd_);
}

void HttpServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back(&HttpServer::serveConnection, this, fd);
    }
}

void HttpServer::serveConnection(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0) break;
        head.append(buf, static_cast<size_t>(k));
        if (head[0] < 'A' || head[0] > 'Z') break; // not HTTP (a TLS hello): answer junk
    }
    Request r;
    Conn c(fd, stopping_);
    if (head.find("\r\n\r\n") != std::string::npos && parseRequest(head, r)) {
        // The handler is copied under the lock but run outside it, so one that stalls doesn't hold
        // up other connections.
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
            const auto it = handlers_.find(r.target);
            if (it != handlers_.end()) h = it->second;
        }
        if (h) h(r, c);
        else c.send(response(404, "not found"));
    } else if (!head.empty()) {
        ::send(fd, "junk\r\n\r\n", 8, MSG_NOSIGNAL);
    }
    // After reset() the orderly shutdown is skipped, or the client would see a normal end of data
    // before the reset.
    if (!c.wasReset()) ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace testhttp
