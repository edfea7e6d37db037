#pragma once
// SHA-256 over the system's crypto library (OpenSSL).

#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace update {

// Inert (no updates, empty digest) when the library refused to create the
// hash; the caller then sees a digest mismatch.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, uint64_t n);
    // 64 lower-case hex digits, or empty when inert or failed. Call once.
    std::string hexDigest();

private:
    evp_md_ctx_st* ctx_ = nullptr;
};

std::string sha256Hex(const std::string& data);

} // namespace update
