#include "xmlsec1_oracle.h"

#include <cstdio>
#include <fstream>

#include "shell.h"
#include "xmlsec1_buffers.h"

namespace sigdata {

std::string case_folder(const std::string &name) {
    const std::string dir = sigtest::path("data-" + name);
    EXPECT_TRUE(sigtest::sh("rm -rf '" + dir + "' && mkdir '" + dir + "'")) << dir;
    return dir;
}

Ran run_in(const std::string &dir, const std::string &command) {
    const sigsupport::ShellRun r = sigsupport::shell("cd '" + dir + "' && (" + command + ") 2>/dev/null");
    return Ran{r.ok(), r.out};
}

void write_file(const std::string &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string transforms(const std::vector<std::string> &algorithms) {
    if (algorithms.empty())
        return "";
    std::string out = "<Transforms>";
    for (const std::string &a : algorithms)
        out += "<Transform Algorithm=\"" + a + "\"/>";
    return out + "</Transforms>";
}

std::string xmlsec1_sign(const std::string &dir, const std::string &xml, const std::string &arguments) {
    write_file(dir + "/template.xml", xml);
    std::remove((dir + "/signed.xml").c_str());
    const Ran r = run_in(dir, "xmlsec1 --sign " + arguments + " --output signed.xml template.xml");
    EXPECT_TRUE(r.ok) << "xmlsec1 did not sign: " << arguments << "\n" << xml;
    return r.ok ? sigtest::read_text(dir + "/signed.xml") : "";
}

Stored xmlsec1_verify(const std::string &dir, const std::string &xml, const std::string &arguments) {
    write_file(dir + "/verify.xml", xml);
    const Ran r = run_in(dir, "xmlsec1 --verify --store-references " + arguments + " verify.xml");
    return Stored{r.ok, sigsupport::xmlsec1_buffers(r.out, "PreDigest data")};
}

std::string openssl_sha256(const std::string &dir, const std::string &bytes) {
    write_file(dir + "/digest-input.bin", bytes);
    const Ran r = run_in(dir, "openssl dgst -sha256 -binary digest-input.bin | openssl base64 -A");
    EXPECT_TRUE(r.ok && !r.out.empty()) << "openssl did not hash " << bytes.size() << " bytes";
    return r.ok ? r.out : "";
}

void expect_same_data(ORDSIG_Document *doc, const Stored &stored) {
    const long long count = sigtest::number(doc, 0, 0, ORDSIG_SIG_REFERENCES).second;
    ASSERT_EQ(static_cast<size_t>(count), stored.references.size());
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE("reference " + std::to_string(r + 1));
        EXPECT_EQ(sigtest::number(doc, 0, r, ORDSIG_REF_STATUS), sigtest::present(ORDSIG_OK));
        EXPECT_EQ(sigtest::written_signed_data(doc, 0, r), stored.references[static_cast<size_t>(r)]);
    }
}

}  // namespace sigdata
