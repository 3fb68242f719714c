// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 (through the run-time
// DigestContext, as every caller that names its algorithm uses them): the FIPS 180-4 example vectors, the
// padding boundaries against openssl as an independent oracle, and the
// property that any split of the message gives the one-shot digest. Every
// test runs on each path: the SHA extensions (skipped where the CPU lacks
// them; SHA-384/512 have none and run the portable code there), the
// portable code forced (its AVX/BMI2 build where the CPU has those), and
// the baseline build of the portable code forced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/compress.h"
#include "digest/digest.h"

namespace {

using Algo = DigestKind;

// KnownAnswer::expected is indexed in step with this array, so a new algorithm needs a value at
// the same position in each known answer, and the count 5 there and in the loop must grow too.
constexpr Algo kAllAlgos[] = {Algo::Sha1, Algo::Sha224, Algo::Sha256, Algo::Sha384, Algo::Sha512};

// The names are trace labels and also the option passed to "openssl dgst", so they have to stay in
// the spelling that openssl accepts.
const char *algo_name(Algo a)
{
    switch (a) {
    case Algo::Sha1: return "sha1";
    case Algo::Sha224: return "sha224";
    case Algo::Sha256: return "sha256";
    case Algo::Sha384: return "sha384";
    case Algo::Sha512: return "sha512";
    }
    return "?";
}

// High half of the byte first, in lower case: 0xA5 gives "a5". The results are compared as strings
// with the vectors and with openssl's output, so the case matters.
std::string to_hex(const unsigned char *p, size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Feeds the message in consecutive pieces whose sizes are given by cuts
// (positions in the message, ascending); returns the hex digest.
std::string digest_cut(Algo algo, const unsigned char *msg, size_t size, const std::vector<size_t> &cuts)
{
    unsigned char out[DIGEST_MAX_SIZE];
    DigestContext ctx;
    digest_init(&ctx, algo);
    size_t from = 0;
    for (size_t cut : cuts) {
        // Two equal cuts, or a cut at 0, make this an update of length zero, which must leave the
        // digest unchanged. A cut smaller than the one before it would wrap the unsigned
        // difference, hence the ascending order.
        digest_update(&ctx, msg + from, cut - from);
        from = cut;
    }
    // The rest of the message after the last cut; with no cuts this is the whole message in one
    // update. It has length zero when the last cut is at the end or the message is empty.
    digest_update(&ctx, msg + from, size - from);
    const size_t outLen = static_cast<size_t>(digest_final(out, &ctx));
    return to_hex(out, outLen);
}

std::string digest_pieces(Algo algo, const std::vector<unsigned char> &msg, size_t pieceSize)
{
    std::vector<size_t> cuts;
    // Cuts stay strictly inside the message, because digest_cut feeds the tail itself. 1000 bytes
    // in pieces of 200 give the cuts 200, 400, 600 and 800. A piece size of 0 would never advance.
    for (size_t at = pieceSize; at < msg.size(); at += pieceSize)
        cuts.push_back(at);
    return digest_cut(algo, msg.data(), msg.size(), cuts);
}

std::string digest_once(Algo algo, const std::vector<unsigned char> &msg)
{
    return digest_cut(algo, msg.data(), msg.size(), {});
}

std::vector<unsigned char> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

// Deterministic bytes that are not periodic within a block.
std::vector<unsigned char> generated(size_t n, uint32_t seed = 1)
{
    std::vector<unsigned char> v(n);
    // A zero state would stay zero through the shifts below and yield nothing but zero bytes. The
    // multiplication spreads neighbouring seeds apart, and the result is not zero for the seeds
    // used in these tests.
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto &b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

enum class Path { Hardware, Portable, Baseline };

// Runs each TEST_P once per Path. The chosen path is set through switches that are not tied to a
// context, so it holds for whatever the test body digests and must be undone afterwards.
class DigestPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the Hardware run
        // cannot pass by quietly testing the portable code.
        if (GetParam() == Path::Hardware && !digest_hardware_available())
            GTEST_SKIP() << "this CPU has no SHA extensions";
        // Both switches are written on each run. Hardware leaves both off, which lets the library
        // pick the SHA extensions by itself; the other two paths turn on exactly one.
        digest_force_portable(GetParam() == Path::Portable);
        digest_force_baseline(GetParam() == Path::Baseline);
    }
    void TearDown() override
    {
        // Without this reset a forced path would leak into later tests, among them the
        // DigestCompress ones that do not use this fixture.
        digest_force_portable(false);
        digest_force_baseline(false);
    }
};

// The lambda supplies the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there and needs the names to be distinct, so a new Path value needs its own case.
INSTANTIATE_TEST_SUITE_P(Paths, DigestPath, ::testing::Values(Path::Hardware, Path::Portable, Path::Baseline),
                         [](const ::testing::TestParamInfo<Path> &info) {
                             switch (info.param) {
                             case Path::Hardware: return "Hardware";
                             case Path::Portable: return "Portable";
                             case Path::Baseline: return "Baseline";
                             }
                             return "?";
                         });

struct KnownAnswer {
    const char *label;
    std::vector<unsigned char> message;
    const char *expected[5];  // in the order of kAllAlgos
};

TEST_P(DigestPath, Fips180ExampleVectors)
{
    // The 56-byte and 112-byte messages are the shortest that push the length field into an extra
    // block: 56 + 1 + 8 = 65 exceeds a 64-byte block, and 112 + 1 + 16 = 129 exceeds a 128-byte
    // one. The million bytes run through thousands of blocks in one update.
    const KnownAnswer cases[] = {
        {"abc", bytes_of("abc"),
         {"a9993e364706816aba3e25717850c26c9cd0d89d",
          "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
          "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
          "454d4423643ce80e2a9ac94fa54ca49f"}},
        {"empty", {},
         {"da39a3ee5e6b4b0d3255bfef95601890afd80709",
          "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
          "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
          "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
          "63b931bd47417a81a538327af927da3e"}},
        {"56 bytes", bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         {"84983e441c3bd26ebaae4aa1f95129e5e54670f1",
          "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
          "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
          "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
          "31ad85c7a71dd70354ec631238ca3445"}},
        {"112 bytes",
         bytes_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
         {"a49b2446a02c645bf419f995b67091253a04a259",
          "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3",
          "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
          "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
          "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
          "c7d329eeb6dd26545e96e55b874be909"}},
        {"a million 'a'", std::vector<unsigned char>(1000000, 'a'),
         {"34aa973cd4c4daa4f61eeb2bdbad27316534016f",
          "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
          "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
          "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
          "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
          "eb009c5c2c49aa2e4eadb217ad8cc09b"}},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(c.label) + " " + algo_name(kAllAlgos[i]));
            EXPECT_EQ(digest_once(kAllAlgos[i], c.message), c.expected[i]);
        }
    }
}

TEST_P(DigestPath, FinalWritesOnlyItsLengthReturnsItAndClearsTheContext)
{
    const unsigned char msg[] = "abc";
    // Longer than the largest digest of 64 bytes, so the byte just past each digest exists and can
    // be checked. Refilling with 0xA5 before each final call makes a single byte written too far
    // visible.
    unsigned char out[80];

    Sha512Context ctx;
    // SHA-384 works on the SHA-512 context and shares its update function; the init and final
    // calls are its own.
    sha384_init(&ctx);
    sha512_update(&ctx, msg, 3);
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(sha384_final(out, &ctx), 48);
    EXPECT_EQ(to_hex(out, 48), "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(out[48], 0xA5);

    sha512_init(&ctx);
    sha512_update(&ctx, msg, 3);
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(sha512_final(out, &ctx), 64);
    EXPECT_EQ(out[64], 0xA5);
    // The comparison spans the whole object, so anything of the message or the chaining value that
    // the final call leaves in the context fails the test.
    const Sha512Context zero512{};
    EXPECT_EQ(std::memcmp(&ctx, &zero512, sizeof ctx), 0);

    Sha1Context c1;
    sha1_init(&c1);
    sha1_update(&c1, msg, 3);
    std::memset(out, 0xA5, sizeof out);
    sha1_final(out, &c1);
    EXPECT_EQ(out[20], 0xA5);
    const Sha1Context zero1{};
    EXPECT_EQ(std::memcmp(&c1, &zero1, sizeof c1), 0);

    Sha256Context c256;
    sha256_init(&c256);
    sha256_update(&c256, msg, 3);
    std::memset(out, 0xA5, sizeof out);
    sha256_final(out, &c256);
    EXPECT_EQ(out[32], 0xA5);
    const Sha256Context zero256{};
    EXPECT_EQ(std::memcmp(&c256, &zero256, sizeof c256), 0);
}

// The bit count must carry out of its low word; no vector short enough for a
// unit test reaches 2^32 bits, so the count is set just below the carry.
TEST_P(DigestPath, BitCountCarriesIntoTheHighWord)
{
    // Counts of whole blocks, so nothing is taken as already buffered.
    const unsigned char bytes[128] = {};
    Sha1Context c1;
    sha1_init(&c1);
    // The count is in bits: 0xFFFFFE00 is 2^32 - 512, and 64 bytes add exactly 512. The low word
    // wraps to 0 and the carry must put 1 in the high word.
    c1.countLow = 0xFFFFFE00u;
    sha1_update(&c1, bytes, 64);
    EXPECT_EQ(c1.countHigh, 1u);
    EXPECT_EQ(c1.countLow, 0u);

    Sha256Context c256;
    sha256_init(&c256);
    c256.countLow = 0xFFFFFE00u;
    sha256_update(&c256, bytes, 64);
    EXPECT_EQ(c256.countHigh, 1u);
    EXPECT_EQ(c256.countLow, 0u);

    Sha512Context c512;
    sha512_init(&c512);
    // The same step with 64-bit words: the value is 2^64 - 1024, and one 128-byte block adds 1024
    // bits.
    c512.countLow = 0xFFFFFFFFFFFFFC00ull;
    sha512_update(&c512, bytes, 128);
    EXPECT_EQ(c512.countHigh, 1u);
    EXPECT_EQ(c512.countLow, 0u);
}

bool have_openssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

// With -r openssl prints the digest, a space and the file name, so the text before the first space
// is the hex digest. On failure the result is a phrase that is not hex, so the caller's comparison
// fails and shows the reason. The path goes between single quotes and must not contain one.
std::string openssl_hex(Algo algo, const std::string &path)
{
    const std::string cmd = std::string("openssl dgst -") + algo_name(algo) + " -r '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    if (!got)
        return "no output";
    std::string s(line);
    return s.substr(0, s.find(' '));
}

TEST_P(DigestPath, PaddingBoundariesAgreeWithOpenssl)
{
    if (!have_openssl())
        GTEST_SKIP() << "openssl is not installed";
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/digest_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/msg";

    // One and two final blocks on either side of the length field, for the
    // 64-byte and the 128-byte block.
    const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 191, 192, 1000};
    // Padding adds one byte and the length field, 8 bytes for the 64-byte block and 16 for the
    // 128-byte one. So 55 + 1 + 8 = 64 still fits one block and 56 does not; likewise 111 + 1 + 16
    // = 128 fits and 112 does not. 119 and 120 repeat the first edge one block later.
    for (size_t n : lengths) {
        const auto msg = generated(n, static_cast<uint32_t>(n));
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(msg.data(), 1, n, f), n);
        // Closing flushes the buffered bytes; openssl, a separate process, would otherwise read a
        // short or empty file.
        std::fclose(f);
        for (Algo a : kAllAlgos) {
            SCOPED_TRACE(std::to_string(n) + " bytes " + algo_name(a));
            EXPECT_EQ(digest_once(a, msg), openssl_hex(a, path));
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_P(DigestPath, PiecesGiveTheOneShotDigest)
{
    const auto msg = generated(1000);
    for (Algo a : kAllAlgos) {
        const std::string whole = digest_once(a, msg);
        // Size 1 fills the block buffer byte by byte, and the sizes around 64 and 128 fall just
        // short of a block, on it or just past it. Size 200 takes whole blocks and leaves a
        // remainder in one call: 3 * 64 + 8, or 128 + 72.
        for (size_t piece : {1, 63, 64, 65, 127, 128, 129, 200}) {
            SCOPED_TRACE(std::string(algo_name(a)) + " pieces of " + std::to_string(piece));
            EXPECT_EQ(digest_pieces(a, msg, piece), whole);
        }
    }
}

TEST_P(DigestPath, EveryPairOfSplitPointsGivesTheOneShotDigest)
{
    // Long enough for two 128-byte blocks and a partial one.
    const auto msg = generated(300, 7);
    for (Algo a : kAllAlgos) {
        SCOPED_TRACE(algo_name(a));
        const std::string whole = digest_once(a, msg);
        int mismatches = 0;
        // Both ends are included and j starts at i, so the first, middle or last piece may be
        // empty; that makes 45451 pairs for 300 bytes. The mismatch count is tested here as well
        // because the break below leaves just the inner loop; together they cap the output at five
        // failures per algorithm.
        for (size_t i = 0; i <= msg.size() && mismatches < 5; ++i) {
            for (size_t j = i; j <= msg.size(); ++j) {
                if (digest_cut(a, msg.data(), msg.size(), {i, j}) != whole) {
                    ADD_FAILURE() << "split at " << i << " and " << j;
                    if (++mismatches == 5)
                        break;
                }
            }
        }
    }
}

// Every form of each compression function side by side on the same
// blocks, one block and many at a time, from chaining values that are not
// the initial ones; the all-scalar form is the reference.
template <typename Word, size_t N>
struct Form {
    const char *name;
    void (*compress)(Word *, const unsigned char *, size_t);
    // False when this CPU lacks the instructions the form is built from; calling it then could end
    // the process with an illegal instruction.
    bool usable;
};

// Runs each usable form from the same chaining value over the same blocks and compares the
// resulting states byte for byte. forms[0] is the reference and is called without looking at its
// usable flag, so it must be a form that runs on any CPU. N reaches this function through the type
// of Form and sizes the state; F is the length of the array.
template <typename Word, size_t N, size_t F>
void expect_same_chaining_values(const Form<Word, N> (&forms)[F], size_t blockSize)
{
    // 2368 bytes: 37 blocks of 64 bytes, or 18 blocks of 128 with the last 64 bytes unused. The
    // division below rounds down, so no form is asked to read past the end.
    const auto blocks = generated(64 * 37, 11);
    for (size_t count : {size_t(1), size_t(2), blocks.size() / blockSize}) {
        Word start[N];
        uint64_t seed = 0x9e3779b97f4a7c15ull * count;
        for (auto &w : start) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The low bits of a power-of-two congruential generator repeat after short periods, so
            // the shift drops the lowest seven.
            w = static_cast<Word>(seed >> 7);
        }
        Word reference[N];
        std::memcpy(reference, start, sizeof start);
        forms[0].compress(reference, blocks.data(), count);
        for (const auto &form : forms) {
            if (!form.usable)
                continue;
            SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(count) + " blocks");
            Word state[N];
            // compress updates the state in place, so each form needs a fresh copy of the start;
            // otherwise it would continue from the result of the form before it.
            std::memcpy(state, start, sizeof start);
            form.compress(state, blocks.data(), count);
            EXPECT_EQ(std::memcmp(state, reference, sizeof state), 0);
        }
    }
}

TEST(DigestCompress, AllFormsGiveTheSameChainingValue)
{
    using namespace digest_detail;
    // The scalar form has to stay first, as the reference. For the accelerated rows the #if
    // decides whether the function exists in this build, and the last field whether this CPU can
    // run it.
    const Form<uint32_t, 5> sha1Forms[] = {
        {"sha1 scalar", sha1_compress_scalar, true},
        {"sha1 baseline", sha1_compress_baseline, true},
        {"sha1 portable", sha1_compress_portable, true},
#if ORDEL_DIGEST_AVX_BMI
        {"sha1 avx_bmi", sha1_compress_avx_bmi, avx_bmi_available()},
#endif
#if ORDEL_DIGEST_SHA_NI
        {"sha1 sha_ni", sha1_compress_sha_ni, digest_hardware_available()},
#endif
    };
    const Form<uint32_t, 8> sha256Forms[] = {
        {"sha256 scalar", sha256_compress_scalar, true},
        {"sha256 baseline", sha256_compress_baseline, true},
        {"sha256 portable", sha256_compress_portable, true},
#if ORDEL_DIGEST_AVX_BMI
        {"sha256 avx_bmi", sha256_compress_avx_bmi, avx_bmi_available()},
#endif
#if ORDEL_DIGEST_SHA_NI
        {"sha256 sha_ni", sha256_compress_sha_ni, digest_hardware_available()},
#endif
    };
    const Form<uint64_t, 8> sha512Forms[] = {
        {"sha512 scalar", sha512_compress_scalar, true},
        {"sha512 baseline", sha512_compress_baseline, true},
        {"sha512 portable", sha512_compress_portable, true},
#if ORDEL_DIGEST_AVX_BMI
        {"sha512 avx_bmi", sha512_compress_avx_bmi, avx_bmi_available()},
#endif
    };
    // The second argument is the block size of the algorithm and fixes how many blocks the shared
    // data holds; 128 for SHA-512, 64 for the other two.
    expect_same_chaining_values(sha1Forms, 64);
    expect_same_chaining_values(sha256Forms, 64);
    expect_same_chaining_values(sha512Forms, 128);
}

TEST(DigestCompress, TheSwitchesSelectThePaths)
{
    using namespace digest_detail;
    digest_force_portable(true);
    EXPECT_FALSE(sha_extensions_in_use());
    // Forcing the portable code rules out the SHA extensions but still allows the AVX/BMI2 build,
    // whereas the baseline switch further down rules out both.
    EXPECT_EQ(avx_bmi_in_use(), avx_bmi_available());
    // Cleared before the baseline switch is set, so that the next two checks show the effect of
    // that switch alone.
    digest_force_portable(false);
    digest_force_baseline(true);
    EXPECT_FALSE(sha_extensions_in_use());
    EXPECT_FALSE(avx_bmi_in_use());
    digest_force_baseline(false);
    // With both switches off again, the choice must depend on the CPU alone; this also leaves the
    // default state for later tests.
    EXPECT_EQ(sha_extensions_in_use(), digest_hardware_available());
    EXPECT_EQ(avx_bmi_in_use(), avx_bmi_available());
}

}  // namespace
