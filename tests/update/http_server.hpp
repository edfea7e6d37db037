#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one request
// per connection, each connection on its own thread, handlers by exact target.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

struct Request {
    std::string method;
    std::string target; // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
};

class Conn {
public:
    Conn(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }
    bool send(const char* data, size_t n);
    // Returns when the client closes the connection, the server stops, or
    // the limit passes: a server that goes silent mid-answer.
    void stall(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    bool wasReset() const { return reset_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
    bool reset_ = false;
};

using Handler = std::function<void(const Request&, Conn&)>;

// A whole answer with Content-Length and "Connection: close".
std::string response(int status, const std::string& body, const std::string& extraHeaders = "");

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& target = "") const;

    void handle(const std::string& target, Handler h);
    void serve(const std::string& target, const std::string& body, int status = 200,
               const std::string& extraHeaders = "");
    void redirect(const std::string& target, const std::string& location, int status = 302);
    // Answers 200 with a Content-Length of 100000000, sends `bytes` of the
    // body, calls `started` (when given), then goes silent.
    void stallAfter(const std::string& target, size_t bytes, std::function<void()> started = {});

    std::vector<Request> requests() const;
    int count(const std::string& target) const;
    void stop();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;

    void acceptLoop();
    void serveConnection(int fd);
};

} // namespace testhttp
