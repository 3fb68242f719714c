// One key set, filled once, shared by eight threads that verify documents
// of their own at the same time; and the program's batch mode with eight
// workers. Every result equals the one computed alone beforehand. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "material.h"
#include "ordelsig.h"

namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 10;

struct KeySet {
    ORDSIG_KeySet *keys = nullptr;
    KeySet() {
        EXPECT_EQ(ORDSIG_NewKeySet(&keys), 0);
        for (const char *file : {"a.crt", "b.crt"})
            EXPECT_EQ(ORDSIG_AddKeyFile(keys, sigcli_test::path(file).c_str(), ORDSIG_KEY_CERTIFICATE), 1) << file;
    }
    ~KeySet() { ORDSIG_FreeKeySet(keys); }
};

// Status of each signature, then of each reference, and the reasons.
std::string verify(const std::string &xml, const ORDSIG_KeySet *keys) {
    ORDSIG_Document *doc = nullptr;
    if (ORDSIG_OpenMemory(&doc, xml.data(), xml.size(), nullptr) != 0)
        return "cannot open";
    std::string result;
    for (int s = 0; s < ORDSIG_SignatureCount(doc); ++s) {
        result += std::to_string(ORDSIG_VerifySignature(doc, s, keys));
        char reason[512] = "";
        if (ORDSIG_GetText(reason, sizeof reason - 1, doc, s, 0, ORDSIG_SIG_REASON) >= 0)
            result += std::string(" ") + reason;
        long long refs = 0, status = 0;
        (void)ORDSIG_GetNumber(doc, s, 0, ORDSIG_SIG_REFERENCES, &refs);
        for (int r = 0; r < refs; ++r) {
            (void)ORDSIG_GetNumber(doc, s, r, ORDSIG_REF_STATUS, &status);
            result += " " + std::to_string(status);
        }
    }
    ORDSIG_Free(doc);
    return result;
}

TEST(Threads, OneKeySetManyDocuments) {
    REQUIRE_MATERIAL();
    const std::string good = sigcli_test::sign(sigcli_test::order_template({}), "--privkey-pem a.key");
    const std::string byB = sigcli_test::sign(sigcli_test::order_template({}), "--privkey-pem b.key");
    const std::string byC = sigcli_test::sign(sigcli_test::order_template({}), "--privkey-pem c.key");
    ASSERT_FALSE(good.empty() || byB.empty() || byC.empty());
    std::string tampered = good;
    tampered.replace(tampered.find("ten pens"), 8, "ten guns");
    const std::vector<std::string> documents = {good, byB, byC, tampered};
    const KeySet set;
    std::vector<std::string> alone;
    for (const std::string &d : documents)
        alone.push_back(verify(d, set.keys));
    ASSERT_EQ(alone[0].substr(0, 1), "0");
    ASSERT_EQ(alone[1].substr(0, 1), "0");

    std::vector<std::vector<std::string>> seen(THREADS);
    std::barrier start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round)
                for (size_t k = 0; k < documents.size(); ++k)
                    seen[t].push_back(verify(documents[(k + static_cast<size_t>(t)) % documents.size()], set.keys));
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < THREADS; ++t)
        for (size_t i = 0; i < seen[t].size(); ++i)
            EXPECT_EQ(seen[t][i], alone[(i + static_cast<size_t>(t)) % documents.size()]) << "thread " << t;
}

TEST(Threads, BatchWithEightWorkers) {
    REQUIRE_MATERIAL();
    sigcli_test::write("t_good.xml", sigcli_test::sign(sigcli_test::order_template({}), "--privkey-pem a.key"));
    sigcli_test::write("t_other.xml", sigcli_test::sign(sigcli_test::order_template({}), "--privkey-pem c.key"));
    std::string list;
    for (int i = 0; i < 48; ++i)
        list += i % 3 == 2 ? "t_other.xml\n" : "t_good.xml\n";
    sigcli_test::write("t_list.txt", list);
    const sigcli_test::Ran r = sigcli_test::run("--cert=a.crt --cert=b.crt -j 8 --files-from=t_list.txt");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\nsummary: 48 documents: 32 valid, 16 invalid, 0 unreadable\n"), std::string::npos)
        << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
