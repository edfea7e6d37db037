#pragma once
// The updater's only network operation: a synchronous HTTP(S) GET with a
// streaming body sink, time limits, progress and cancelling (libcurl).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace update {

// Takes each chunk of the body; false stops the transfer.
using BodySink = std::function<bool(const char* data, uint64_t n)>;
// Bytes received so far and the announced total (0 when not announced).
using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

inline constexpr const char* kUserAgent = "Varnolet/0.1.0";

// The updater downloads code, so only https is trusted; plain http is
// allowed to this machine alone (local tests). Sets "bad address: ..." when
// the address is refused.
bool checkAddress(const std::string& url, std::string& error);
// A redirect must lead to an allowed address and never from https to http.
bool redirectAllowed(const std::string& from, const std::string& to);

// True when the whole body arrived with status 200 and the sink took it.
// The cancel flag is read before every chunk and at least every 100 ms while
// waiting; a deadline above zero bounds the whole request.
bool httpGet(const std::string& url, const BodySink& sink, std::string& error,
             const ProgressFn& progress = {}, const std::atomic<bool>* cancel = nullptr,
             std::chrono::milliseconds deadline = std::chrono::milliseconds(0));

// The body into a string of at most limit bytes ("answer too big" past it).
bool httpGetString(const std::string& url, std::string& out, std::string& error, uint64_t limit,
                   const std::atomic<bool>* cancel = nullptr,
                   std::chrono::milliseconds deadline = std::chrono::milliseconds(0));

// The text for a failed step, by libcurl's result code.
std::string httpErrorText(const std::string& name, int curlCode);

} // namespace update
