// Throughput of each digest over a 64 MiB buffer. The "MB" counter is in
// 10^6 bytes per second, beside Google Benchmark's own bytes_per_second.
// BM_Sha1 and BM_Sha256 take the path the library chooses (the SHA
// extensions where the CPU has them); the ...Portable variants force the
// portable code (its AVX/BMI2 build where the CPU has those), and the
// ...Baseline variants its baseline build, the one any CPU of the
// architecture runs. BM_Md5 is filesum's MD5.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "digest/compress.h"
#include "digest/digest.h"
#include "md5.h"

namespace {

constexpr size_t kBufferSize = size_t(64) << 20;

std::vector<unsigned char> make_buffer()
{
    std::vector<unsigned char> v(kBufferSize);
    uint32_t x = 2463534242u;
    for (auto &b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return v;
}

void report(benchmark::State &state)
{
    const double bytes = double(kBufferSize) * double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_Sha1(benchmark::State &state)
{
    const auto buffer = make_buffer();
    unsigned char out[20];
    for (auto _ : state) {
        Sha1Context ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, buffer.data(), static_cast<uint32_t>(buffer.size()));
        sha1_final(out, &ctx);
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

void BM_Sha256(benchmark::State &state)
{
    const auto buffer = make_buffer();
    unsigned char out[32];
    for (auto _ : state) {
        Sha256Context ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, buffer.data(), static_cast<uint32_t>(buffer.size()));
        sha256_final(out, &ctx);
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

// The same runs on the portable code; the switch is put back afterwards so
// that the order of the benchmarks does not matter.
void BM_Sha1Portable(benchmark::State &state)
{
    digest_force_portable(true);
    BM_Sha1(state);
    digest_force_portable(false);
}

void BM_Sha256Portable(benchmark::State &state)
{
    digest_force_portable(true);
    BM_Sha256(state);
    digest_force_portable(false);
}

void BM_Sha1Baseline(benchmark::State &state)
{
    digest_force_baseline(true);
    BM_Sha1(state);
    digest_force_baseline(false);
}

void BM_Sha256Baseline(benchmark::State &state)
{
    digest_force_baseline(true);
    BM_Sha256(state);
    digest_force_baseline(false);
}

void BM_Sha384(benchmark::State &state)
{
    const auto buffer = make_buffer();
    unsigned char out[48];
    for (auto _ : state) {
        Sha512Context ctx;
        sha384_init(&ctx);
        sha512_update(&ctx, buffer.data(), static_cast<uint32_t>(buffer.size()));
        benchmark::DoNotOptimize(sha384_final(out, &ctx));
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

void BM_Sha512(benchmark::State &state)
{
    const auto buffer = make_buffer();
    unsigned char out[64];
    for (auto _ : state) {
        Sha512Context ctx;
        sha512_init(&ctx);
        sha512_update(&ctx, buffer.data(), static_cast<uint32_t>(buffer.size()));
        benchmark::DoNotOptimize(sha512_final(out, &ctx));
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

void BM_Sha512Baseline(benchmark::State &state)
{
    digest_force_baseline(true);
    BM_Sha512(state);
    digest_force_baseline(false);
}

void BM_Md5(benchmark::State &state)
{
    const auto buffer = make_buffer();
    unsigned char out[16];
    for (auto _ : state) {
        Md5Context ctx;
        md5_init(&ctx);
        md5_update(&ctx, buffer.data(), static_cast<uint32_t>(buffer.size()));
        md5_final(&ctx, out);
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
