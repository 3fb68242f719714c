#include "xmlsec1_oracle.h"

#include <cstdio>
#include <fstream>

namespace sigdata {

std::string case_folder(const std::string &name) {
    const std::string dir = sigtest::path("data-" + name);
    EXPECT_TRUE(sigtest::sh("rm -rf '" + dir + "' && mkdir '" + dir + "'")) << dir;
    return dir;
}

Ran run_in(const std::string &dir, const std::string &command) {
    Ran r;
    std::FILE *pipe = popen(("cd '" + dir + "' && (" + command + ") 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        r.out.append(chunk, n);
    r.ok = pclose(pipe) == 0;
    return r;
}

void write_file(const std::string &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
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

namespace {

// xmlsec1 writes each stored buffer as
// "== PreDigest data - start buffer:\n" BYTES "\n== PreDigest data - end buffer\n".
std::vector<std::string> stored_buffers(const std::string &out) {
    const std::string start = "== PreDigest data - start buffer:\n", end = "\n== PreDigest data - end buffer\n";
    std::vector<std::string> found;
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at)) {
        at += start.size();
        const size_t stop = out.find(end, at);
        if (stop == std::string::npos)
            break;
        found.push_back(out.substr(at, stop - at));
        at = stop;
    }
    return found;
}

}  // namespace

Stored xmlsec1_verify(const std::string &dir, const std::string &xml, const std::string &arguments) {
    write_file(dir + "/verify.xml", xml);
    const Ran r = run_in(dir, "xmlsec1 --verify --store-references " + arguments + " verify.xml");
    return Stored{r.ok, stored_buffers(r.out)};
}

std::string signed_data(ORDSIG_Document *doc, int sig, int ref) {
    std::string out;
    const int rc = ORDSIG_WriteSignedData(doc, sig, ref, sigtest::append_to, &out);
    return rc == 0 ? out : "error " + std::to_string(rc);
}

void expect_same_data(ORDSIG_Document *doc, const Stored &stored) {
    const long long count = sigtest::number(doc, 0, 0, ORDSIG_SIG_REFERENCES).second;
    ASSERT_EQ(static_cast<size_t>(count), stored.references.size());
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE("reference " + std::to_string(r + 1));
        EXPECT_EQ(sigtest::number(doc, 0, r, ORDSIG_REF_STATUS), sigtest::present(ORDSIG_OK));
        EXPECT_EQ(signed_data(doc, 0, r), stored.references[static_cast<size_t>(r)]);
    }
}

}  // namespace sigdata
