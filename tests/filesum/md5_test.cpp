// filesum's MD5: the RFC 1321 test suite and the split property.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "md5.h"

namespace {

// pieceSize must not be zero, or the loop would never advance. The last piece may be shorter: 1000
// bytes in sevens end with one of 6. An empty message goes from md5_init to md5_final without an
// update.
std::string md5_hex(const std::string &msg, size_t pieceSize)
{
    Md5Context ctx;
    md5_init(&ctx);
    for (size_t at = 0; at < msg.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, msg.size() - at);
        md5_update(&ctx, msg.data() + at, static_cast<uint32_t>(n));
    }
    unsigned char out[16];
    md5_final(&ctx, out);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    // Unsigned bytes keep both indexes within 0 to 15: 0x90 gives '9' and '0'.
    for (unsigned char b : out) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        const char *message;
        const char *expected;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // 1000 exceeds the longest message, which has 80 bytes, so each non-empty one goes in as a
        // single update.
        EXPECT_EQ(md5_hex(c.message, 1000), c.expected);
    }
}

TEST(Md5, PiecesGiveTheOneShotDigest)
{
    std::string msg;
    for (int i = 0; i < 1000; ++i)
        msg += static_cast<char>((i * 131 + 7) & 0xff);
    const std::string whole = md5_hex(msg, msg.size());
    // Sizes below, at and just above the 64-byte block leave different remainders between updates,
    // and 200 spans several blocks at once.
    for (size_t piece : {1, 7, 55, 56, 63, 64, 65, 200}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(md5_hex(msg, piece), whole);
    }
}

}  // namespace
