// release.json comes from a server: any bytes must give a map or an error,
// and quoting must survive a round trip through the reader.
#include "update/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    update::JsonObject out;
    std::string error;
    if (!update::parseJsonObject(text, out, &error) && (!out.empty() || error.rfind("bad JSON: ", 0) != 0)) {
        std::abort();
    }
    update::JsonObject back;
    if (!update::parseJsonObject("{\"k\":" + update::quoteJson(text) + "}", back, nullptr) ||
        back["k"].text != text) {
        std::abort();
    }
    return 0;
}
