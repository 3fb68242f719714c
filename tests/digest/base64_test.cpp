/*
 * Encodes known byte strings with base64_encode and checks the text and the returned length as two
 * separate facts. The tests go through encode, which supplies a guarded buffer and hands both
 * values back together. The cases cover the published vectors, the whole alphabet, digest-sized
 * inputs in buffers with no byte to spare, and capacities too small for the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "digest/base64.h"

namespace {

struct Encoded {
    std::string text;
    int result;
};

// Encodes into a buffer with guard bytes behind the capacity, so that a
// write past it shows.
Encoded encode(const std::string &input, int capacity)
{
    char buf[128];
    // '#' is not a base64 letter, so an encoded character written into the guard area cannot pass
    // for an untouched byte.
    std::memset(buf, '#', sizeof buf);
    const int result = base64_encode(buf, reinterpret_cast<const unsigned char *>(input.data()),
                                     static_cast<int>(input.size()), capacity);
    for (size_t i = static_cast<size_t>(capacity); i < sizeof buf; ++i) {
        if (buf[i] != '#') {
            ADD_FAILURE() << "byte " << i << " written beyond the capacity " << capacity;
            break;
        }
    }
    if (capacity == 0)
        return {"", result};
    // strnlen stops at the capacity: if the terminator were missing, the text would come out too
    // long and fail the comparison instead of running on into the guard bytes.
    return {std::string(buf, strnlen(buf, static_cast<size_t>(capacity))), result};
}

TEST(Base64, Rfc4648Section10Vectors)
{
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const Encoded e = encode(c.input, 89);
        EXPECT_EQ(e.text, c.expected);
        EXPECT_EQ(e.result, static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(Base64, EverySextetMapsToItsLetter)
{
    // 48 bytes holding the 6-bit values 0, 1, ..., 63 in order.
    std::string bytes;
    for (unsigned i = 0; i < 64; i += 4) {
        // Packs four 6-bit values into 24 bits, the first one highest. For i = 4 this is 0x105187,
        // appended as the bytes 10 51 87, which encode back to the sextets 4, 5, 6, 7.
        const unsigned v = (i << 18) | ((i + 1) << 12) | ((i + 2) << 6) | (i + 3);
        bytes += static_cast<char>(v >> 16);
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v);
    }
    const Encoded e = encode(bytes, 65);
    EXPECT_EQ(e.text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_EQ(e.result, 64);
}

TEST(Base64, CapacityOfTheDigestBuffers)
{
    // 64 bytes are 21 groups of three and one byte over, so 22 * 4 = 88 characters and a
    // terminator. The last byte 0xfb splits into 111110 and 11 padded to 110000, that is 62 and
    // 48, hence "+w==".
    const std::string sha512(64, '\xfb');
    Encoded e = encode(sha512, 89);
    EXPECT_EQ(e.result, 88);
    EXPECT_EQ(e.text.size(), 88u);
    EXPECT_EQ(e.text.substr(84), "+w==");

    e = encode(std::string(32, '\x01'), 45);
    EXPECT_EQ(e.result, 44);
    EXPECT_EQ(e.text.substr(40), "AQE=");

    e = encode(std::string(20, '\0'), 29);
    EXPECT_EQ(e.result, 28);
    EXPECT_EQ(e.text, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
}

TEST(Base64, ShortCapacityStopsOnAWholeGroup)
{
    const struct {
        int capacity;
        const char *expected;
    } cases[] = {
        {0, ""}, {1, ""}, {4, ""}, {5, "Zm9v"}, {8, "Zm9v"}, {9, "Zm9vYmFy"},
    };
    // "foobar" needs 8 characters and a terminator. Capacity 8 therefore keeps just the first
    // group, and capacity 4 keeps nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capacity);
        const Encoded e = encode("foobar", c.capacity);
        EXPECT_EQ(e.text, c.expected);
        EXPECT_EQ(e.result, static_cast<int>(std::strlen(c.expected)));
    }
    // A partial last group needs the same room as a whole one.
    EXPECT_EQ(encode("foob", 8).text, "Zm9v");
    EXPECT_EQ(encode("foob", 9).text, "Zm9vYg==");
}

}  // namespace
