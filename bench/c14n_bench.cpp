// Canonicalizer throughput on the generated benchmark documents (gen_docs.h):
// C14N_String2String and C14N_File2File, inclusive and exclusive, in MB/s
// of input (10^6 bytes per second, the "MB" counter).
//
//   c14n_bench [--doc-size=BYTES] [--deep-depth=N] [benchmark flags]
//       Google Benchmark run; documents of BYTES bytes (default 8000000) and
//       a deep document of N levels (default 100000).
//   c14n_bench --file2file [--exclusive] [--comments] IN OUT
//       One C14N_File2File call and nothing else, for bench/run to time
//       beside its peers; exit status 0 on success.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "gen_docs.h"
#include "ordelcore.h"

namespace {

// Scanning starts at argv[2] because main has already matched argv[1]. The two flags may stand
// anywhere, and any other argument counts as a path, so a misspelt flag beside IN and OUT makes
// three paths and ends in the usage text with status 2. A failed library call gives 1.
int file_to_file(int argc, char **argv) {
    uint32_t options = 0;
    std::vector<const char *> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exclusive") == 0)
            options |= C14N_OPT_EXCLUSIVE;
        else if (std::strcmp(argv[i], "--comments") == 0)
            options |= C14N_OPT_WITH_COMMENTS;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: c14n_bench --file2file [--exclusive] [--comments] IN OUT\n");
        return 2;
    }
    // The library takes the destination first, so OUT (paths[1]) comes before IN (paths[0]).
    const int rc = C14N_File2File(paths[1], paths[0], nullptr, nullptr, options);
    if (rc < 0) {
        char message[4096];
        // The capacity passed is one less than the array, which keeps a byte for the terminating
        // NUL.
        ORDEL_Err_LastError(message, sizeof message - 1);
        std::fprintf(stderr, "C14N_File2File returned %d: %s\n", rc, message);
        return 1;
    }
    return 0;
}

// One generated document in two forms with the same bytes, in memory and on disk, so text.size()
// is the right input size for the file benchmarks too.
struct Document {
    std::string name;
    std::string text;
    std::filesystem::path file;
};

// The total is formed in double, and kIsRate makes the library divide it by the elapsed time. With
// 8000000 bytes and 100 iterations in 4 seconds, the counter gets 800 and shows 200.
void report(benchmark::State &state, size_t bytesPerIteration) {
    const double bytes = double(bytesPerIteration) * double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// A first call without a buffer, outside the timed loop, yields the output length. The loop then
// times only calls that fill a ready buffer, and each must return that same length or the
// benchmark is marked as failed.
void string_to_string(benchmark::State &state, const Document *doc, uint32_t options) {
    const int length = C14N_String2String(nullptr, 0, doc->text.data(),
                                          static_cast<int>(doc->text.size()), nullptr, nullptr, options);
    if (length < 0) {
        state.SkipWithError("C14N_String2String failed");
        return;
    }
    std::vector<char> out(static_cast<size_t>(length) + 1);
    for (auto _ : state) {
        const int rc = C14N_String2String(out.data(), length, doc->text.data(),
                                          static_cast<int>(doc->text.size()), nullptr, nullptr, options);
        if (rc != length) {
            state.SkipWithError("C14N_String2String gave another length");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, doc->text.size());
}

// Each iteration times one conversion from file to file. The removal uses the error_code overload,
// so a missing output file, as on the first pass, throws nothing.
void file_to_file_bench(benchmark::State &state, const Document *doc, uint32_t options) {
    const std::string in = doc->file.string();
    const std::string out = in + ".out";
    std::error_code ignored;
    for (auto _ : state) {
        // A new file each time, as a caller would write it: rewriting a
        // truncated file makes some file systems flush it on close.
        state.PauseTiming();
        std::filesystem::remove(out, ignored);
        state.ResumeTiming();
        if (C14N_File2File(out.c_str(), in.c_str(), nullptr, nullptr, options) < 0) {
            // Leaving with break instead of return still reaches the removal of the output file
            // below.
            state.SkipWithError("C14N_File2File failed");
            break;
        }
    }
    std::filesystem::remove(out, ignored);
    report(state, doc->text.size());
}

void string_to_digest(benchmark::State &state, const Document *doc, uint32_t options) {
    // Room for 88 base64 characters, the length for a 64-byte digest (4 * 22), and a NUL. A
    // 32-byte SHA-256 digest fills 44 of them.
    char digest[89];
    for (auto _ : state) {
        if (C14N_String2Digest(digest, 88, doc->text.data(), static_cast<int>(doc->text.size()),
                               nullptr, nullptr, options) < 0) {
            state.SkipWithError("C14N_String2Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    report(state, doc->text.size());
}

// Takes --NAME=VALUE out of argv (Google Benchmark refuses flags it does not
// know).
bool take_flag(int *argc, char **argv, std::string_view name, uint64_t *value) {
    // The "=" belongs to the prefix, so "--doc-size 5" as two arguments does not match. When
    // nothing matches, *value keeps the caller's default.
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            *value = std::strtoull(argv[i] + prefix.size(), nullptr, 10);
            // Closes the gap by moving the later arguments down: with *argc of 4 and a match at 1,
            // argv[2] and argv[3] move to 1 and 2, and *argc becomes 3.
            for (int j = i; j + 1 < *argc; ++j)
                argv[j] = argv[j + 1];
            --*argc;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    // Tested before anything else, so that a process timed from outside generates no documents and
    // creates no directory.
    if (argc > 1 && std::strcmp(argv[1], "--file2file") == 0)
        return file_to_file(argc, argv);

    uint64_t size = 8000000;
    uint64_t depth = 100000;
    take_flag(&argc, argv, "doc-size", &size);
    take_flag(&argc, argv, "deep-depth", &depth);

    std::error_code ec;
    // The process id in the name keeps runs that go on at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) /
                                      ("c14n_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "c14n_bench: cannot create %s\n", dir.c_str());
        return 1;
    }

    const struct {
        const char *name;
        benchgen::Kind kind;
        // Bytes for the first three kinds, nesting levels for deep.
        uint64_t amount;
    } kinds[] = {
        {"record", benchgen::Kind::Record, size},
        {"attributes", benchgen::Kind::Attributes, size},
        {"text", benchgen::Kind::Text, size},
        {"deep", benchgen::Kind::Deep, depth},
    };
    std::vector<Document> docs;
    docs.reserve(std::size(kinds));
    for (const auto &k : kinds) {
        Document doc{k.name, benchgen::generate_string(k.kind, k.amount), dir / (std::string(k.name) + ".xml")};
        FILE *f = std::fopen(doc.file.c_str(), "wb");
        if (f == nullptr || std::fwrite(doc.text.data(), 1, doc.text.size(), f) != doc.text.size()) {
            std::fprintf(stderr, "c14n_bench: cannot write %s\n", doc.file.c_str());
            if (f) std::fclose(f);
            // Takes the files already written for earlier kinds with it.
            std::filesystem::remove_all(dir, ec);
            return 1;
        }
        std::fclose(f);
        docs.push_back(std::move(doc));
    }

    const struct {
        const char *name;
        uint32_t options;
    } modes[] = {{"inclusive", 0}, {"exclusive", C14N_OPT_EXCLUSIVE}};
    // Registration only stores the function and its arguments; the runs come later. The benchmarks
    // keep pointers into docs, so docs must not grow or be destroyed from here until they have
    // run.
    for (const Document &doc : docs) {
        for (const auto &mode : modes) {
            benchmark::RegisterBenchmark(("BM_String2String/" + doc.name + "/" + mode.name).c_str(),
                                         string_to_string, &doc, mode.options)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("BM_File2File/" + doc.name + "/" + mode.name).c_str(),
                                         file_to_file_bench, &doc, mode.options)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    // docs[0] is the record document because record is the first row of kinds; reordering the rows
    // would make this name wrong.
    benchmark::RegisterBenchmark("BM_String2Digest/record/sha256", string_to_digest, &docs[0],
                                 uint32_t{C14N_DIG_SHA256})
        ->Unit(benchmark::kMillisecond)->UseRealTime();

    // Takes out the flags Google Benchmark knows. What remains is reported and sets status 1, but
    // that path also goes on to the cleanup.
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the runs, since the file benchmarks read their input from this directory.
    std::filesystem::remove_all(dir, ec);
    return status;
}
