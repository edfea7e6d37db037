/*
 * Computes SHA-256 through OpenSSL's EVP interface; a null ctx_ stands for both a failed and a
 * finished hash, and every method copes with it.
 */
#include "update/sha256.hpp"

#include <openssl/evp.h>

namespace update {

namespace {
// Input is fed in pieces of at most 1 GiB, so each length fits size_t even where that has 32 bits;
// 2.5 GiB takes three calls.
constexpr uint64_t kMaxPiece = 1ull << 30;
}

Sha256::Sha256() {
    ctx_ = EVP_MD_CTX_new();
    if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

// EVP_MD_CTX_free accepts null, the state after hexDigest or a failure.
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, uint64_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (ctx_ && n > 0) {
        const uint64_t piece = n < kMaxPiece ? n : kMaxPiece;
        if (EVP_DigestUpdate(ctx_, p, static_cast<size_t>(piece)) != 1) {
            // A failed update would give a wrong digest: make the hasher inert.
            EVP_MD_CTX_free(ctx_);
            ctx_ = nullptr;
            return;
        }
        p += piece;
        n -= piece;
    }
}

std::string Sha256::hexDigest() {
    if (!ctx_) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = EVP_DigestFinal_ex(ctx_, md, &len) == 1 && len == 32;
    // A finished context can't take more data; dropping it makes later calls do nothing or return
    // an empty string.
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
    if (!ok) return {};
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (unsigned i = 0; i < 32; ++i) {
        // High four bits first: byte 0xAF gives "af".
        out[2 * i] = hex[md[i] >> 4];
        out[2 * i + 1] = hex[md[i] & 15];
    }
    return out;
}

std::string sha256Hex(const std::string& data) {
    Sha256 h;
    h.update(data.data(), data.size());
    return h.hexDigest();
}

} // namespace update
