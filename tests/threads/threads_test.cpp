// Eight threads canonicalize different documents at the same time, over and
// over: every result equals the one computed alone beforehand, and each
// thread's last-error text holds the messages of its own last call only.
// Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <pthread.h>
#endif

#include "ordelcore.h"

namespace {

// The test first runs each job alone to get reference results, then gives each thread one job and
// has it repeat a canonicalization, a digest and a failing call in turn, comparing each result
// with its reference. The jobs and references are only read once the threads start, so the state
// that could be disturbed is the library's own. Threads record mismatches in an atomic counter and
// per-thread strings, and the main thread judges them after joining.
constexpr int THREADS = 8;
// Rounds 0 to 39 give 14 canonicalizations, 13 digests and 13 failing calls per thread.
constexpr int ROUNDS = 40;

// selector and prefixList point to string literals or are null, so copying a Job is harmless and
// nothing needs freeing.
struct Job {
    std::string document;
    uint32_t options;
    const char *selector;
    const char *prefixList;
    std::string badDocument;  // fails with a message naming this thread
};

std::string document_for(int i) {
    std::string d = "<?pi thread" + std::to_string(i) + "?><r xmlns=\"urn:r" + std::to_string(i) +
                    "\" xmlns:p=\"urn:p\"><!-- " + std::to_string(i) + " -->";
    // Document i has 3 * i + 1 of these elements, from 1 in document 0 to 22 in document 7, so the
    // threads' work differs in length as well as content.
    for (int k = 0; k <= i * 3; ++k)
        d += "<p:e n=\"" + std::to_string(k) + "\" p:a=\"&lt;" + std::to_string(i) + "\">t" +
             std::to_string(k) + " &amp; \r\n</p:e>";
    // The DOCTYPE goes in front of what is built so far, while the reference &who; goes at the
    // end, still inside the root element that the return closes.
    if (i % 2 == 0)
        d = "<!DOCTYPE r [<!ENTITY who \"thread " + std::to_string(i) +
            "\"><!ATTLIST p:e d CDATA \"default\">]>" + d + "&who;";
    return d + "</r>";
}

std::vector<Job> jobs() {
    // Indexed by thread number, so raising THREADS needs more entries here.
    static const uint32_t OPTIONS[] = {0,
                                       C14N_OPT_EXCLUSIVE,
                                       C14N_OPT_WITH_COMMENTS,
                                       C14N_OPT_EXCLUSIVE | C14N_OPT_WITH_COMMENTS,
                                       C14N_SEL_SUBSET_BYTAG,
                                       C14N_SEL_EXCLUDE_BYTAG | C14N_OPT_EXCLUSIVE,
                                       C14N_OPT_FLATTEN,
                                       C14N_OPT_EXCLUSIVE};
    std::vector<Job> list;
    // A selector is given just where the low byte of the options is nonzero. Job i's bad document
    // ends in i line feeds.
    for (int i = 0; i < THREADS; ++i) {
        // the unclosed element names the thread in the message
        list.push_back({document_for(i), OPTIONS[i], (OPTIONS[i] & 0xFFu) ? "p:e[2]" : nullptr,
                        i == 7 ? "#default p" : nullptr,
                        "<thread" + std::to_string(i) + ">" + std::string(static_cast<size_t>(i), '\n')});
    }
    return list;
}

std::string canonical(const Job &job) {
    // The null buffer asks for the length only. The second call gets a buffer of n + 1 bytes but
    // is told n, which leaves room for a terminator.
    const int n = C14N_String2String(nullptr, 0, job.document.data(), static_cast<int>(job.document.size()),
                                     job.selector, job.prefixList, job.options);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int m = C14N_String2String(out.data(), n, job.document.data(), static_cast<int>(job.document.size()),
                                     job.selector, job.prefixList, job.options);
    // Both calls must agree on the length. Failures come back as text, so callers can compare them
    // like any other result.
    if (m != n)
        return "error " + std::to_string(m);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string digest(const Job &job) {
    char out[89] = {};
    const int n = C14N_String2Digest(out, 88, job.document.data(), static_cast<int>(job.document.size()),
                                     job.selector, job.prefixList, job.options | C14N_DIG_SHA256);
    return n < 0 ? "error " + std::to_string(n) : std::string(out, static_cast<size_t>(n));
}

std::string last_error() {
    char text[4096] = {};
    // The limit is below the buffer's 4096 bytes, and a result of zero or less gives an empty
    // string.
    const int n = ORDEL_Err_LastError(text, 4072);
    return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
}

// The message of a failed call of this job, as the thread itself sees it.
std::string failure_message(const Job &job) {
    const int rc = C14N_String2String(nullptr, 0, job.badDocument.data(),
                                      static_cast<int>(job.badDocument.size()), nullptr, nullptr, 0);
    // The text must be read straight after the failing call, on the same thread, before another
    // call replaces it. An unexpected code gives "result N", which lacks the word "thread" and so
    // fails the check on the references.
    return rc == -BAD_XML_ERROR ? last_error() : "result " + std::to_string(rc);
}

TEST(Threads, ConcurrentRunsGiveTheBytesOfASingleThread) {
    const std::vector<Job> list = jobs();
    std::vector<std::string> expected, expectedDigest, expectedMessage;
    for (const Job &job : list) {
        expected.push_back(canonical(job));
        expectedDigest.push_back(digest(job));
        expectedMessage.push_back(failure_message(job));
        ASSERT_EQ(expected.back().rfind("error", 0), std::string::npos) << job.document;
        ASSERT_NE(expectedMessage.back().find("thread"), std::string::npos) << expectedMessage.back();
    }
    // the documents are not all alike
    for (int i = 1; i < THREADS; ++i)
        ASSERT_NE(expected[static_cast<size_t>(i)], expected[0]);

    std::barrier start(THREADS);
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstMismatch(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            const Job &job = list[static_cast<size_t>(t)];
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                std::string got;
                switch (round % 3) {
                case 0: got = canonical(job); break;
                case 1: got = digest(job); break;
                default: got = failure_message(job); break;
                }
                const std::string &want = round % 3 == 0   ? expected[static_cast<size_t>(t)]
                                          : round % 3 == 1 ? expectedDigest[static_cast<size_t>(t)]
                                                           : expectedMessage[static_cast<size_t>(t)];
                // After a successful call the thread's text is empty again.
                const std::string after = round % 3 == 2 ? "" : last_error();
                if ((got != want || !after.empty()) && mismatches++ == 0)
                    firstMismatch[static_cast<size_t>(t)] = "round " + std::to_string(round) + ": got \"" +
                                                            got + "\", want \"" + want + "\", last error \"" +
                                                            after + "\"";
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    std::string report;
    for (const std::string &m : firstMismatch)
        report += m;
    EXPECT_EQ(mismatches.load(), 0) << report;
}

#ifndef _WIN32
// A caller's thread may have a small stack: a call needs no more than a few
// KB of it (its large blocks come from the heap).
struct SmallStackCall {
    std::string document;
    char digest[100] = {};
    char text[4096] = {};
    int digestResult = 0;
    int textResult = 0;
};

void *call_on_small_stack(void *arg) {
    auto *c = static_cast<SmallStackCall *>(arg);
    c->digestResult = C14N_String2Digest(c->digest, sizeof c->digest, c->document.data(),
                                         static_cast<int>(c->document.size()), nullptr, nullptr,
                                         C14N_DIG_SHA256 | C14N_OPT_EXCLUSIVE);
    c->textResult = C14N_String2String(c->text, sizeof c->text, c->document.data(),
                                       static_cast<int>(c->document.size()), nullptr, nullptr, 0);
    return nullptr;
}

TEST(Threads, ACallFitsAThreadOf32KBOfStack) {
    SmallStackCall alone{document_for(3)};
    call_on_small_stack(&alone);
    ASSERT_GT(alone.digestResult, 0);
    ASSERT_GT(alone.textResult, 0);
    SmallStackCall small{document_for(3)};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    const size_t stack = 32768 < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : 32768;
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, call_on_small_stack, &small), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(small.digestResult, alone.digestResult);
    EXPECT_STREQ(small.digest, alone.digest);
    EXPECT_STREQ(small.text, alone.text);
}
#endif

}  // namespace
