// The minisign signature reader and verifier against `minisign -V`: every
// row of make_signature_fixtures.py is a signature file that minisign judged
// at build time; ours gives the same verdict and the row's reason. Then the
// public key line, and the reader's fields on a good file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "install/signature.h"
#include "support/test_support.h"

namespace {

// Returns the first line that begins with "RW", which is how base64 starts when the first two
// bytes are the letters "Ed". The comment line above the key is skipped that way. With no such
// line the result is empty, so callers check the key before they rely on it.
std::string public_key_line(const char* name) {
    std::istringstream in(read_bytes(fixture_path(name)));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RW", 0) == 0) return line;
    return "";
}

// These words have to match the fourth column of rows.tsv letter for letter, since the table test
// compares them as strings. A new result code needs a case here, or it shows up as "?".
const char* reason_name(int rc) {
    switch (rc) {
    case SIGNATURE_OK: return "ok";
    case SIGNATURE_MALFORMED: return "malformed";
    case SIGNATURE_BAD_KEY: return "bad_key";
    case SIGNATURE_OTHER_KEY: return "other_key";
    case SIGNATURE_FILE_MISMATCH: return "file_mismatch";
    case SIGNATURE_COMMENT_MISMATCH: return "comment_mismatch";
    case SIGNATURE_UNREADABLE: return "unreadable";
    }
    return "?";
}

// One line of rows.tsv, fields in column order. sig and data are file names under signatures/, and
// a minisign_rc of 0 means minisign accepted the pair.
struct Row {
    std::string name, sig, data, expected;
    int minisign_rc;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    std::istringstream in(read_bytes(fixture_path("signatures/rows.tsv")));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) f.push_back(cell);
        // A line without exactly five cells is dropped silently, also one whose last cell is
        // empty, because getline yields no cell after a final tab. A last cell that is not a
        // number makes stoi throw.
        if (f.size() == 5) out.push_back({f[0], f[1], f[2], f[3], std::stoi(f[4])});
    }
    return out;
}

Row row_named(const std::string& name) {
    for (const Row& r : rows())
        if (r.name == name) return r;
    // An unknown name gives a row whose minisign_rc is 0, the same as an accepted one, so test sig
    // for emptiness to tell that nothing was found.
    return Row{};
}

std::string sig_text(const Row& r) { return read_bytes(fixture_path("signatures/" + r.sig)); }

}  // namespace

TEST(Signature, AgreesWithMinisignOnEveryRow) {
    std::string key = public_key_line("update_key.pub");
    ASSERT_FALSE(key.empty());
    std::vector<Row> table = rows();
    // Without this floor a table that failed to load or parse would pass, as the loop would have
    // nothing to check.
    ASSERT_GE(table.size(), 30u);
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        std::string sig = read_bytes(fixture_path("signatures/" + r.sig));
        std::string data = fixture_path("signatures/" + r.data);
        char err[256] = "";
        int rc = signature_check_file(key.c_str(), sig.data(), sig.size(), data.c_str(), err, sizeof err);
        // Only acceptance is compared with minisign; which non-zero code it gave doesn't matter.
        // The finer reason comes from the expected column.
        EXPECT_EQ(rc == SIGNATURE_OK, r.minisign_rc == 0) << "ours: " << err << ", minisign: " << r.minisign_rc;
        EXPECT_STREQ(reason_name(rc), r.expected.c_str()) << err;
        if (rc != SIGNATURE_OK) {
            EXPECT_NE(err[0], '\0');
        }
    }
}

TEST(Signature, ReportsWhichCheckRefused) {
    std::string key = public_key_line("update_key.pub");
    // The messages the job logs, for a few rows of the table.
    const std::pair<const char*, const char*> cases[] = {
        {"signed by another key", "signed by another key ("},
        {"flipped byte in the file", "the signature doesn't match the file"},
        {"flipped byte in the trusted comment", "the trusted comment's signature doesn't match"},
        {"a 1 MB untrusted comment", "the signature file has an untrusted comment that is too long"},
        {"truncated: two lines", "the signature file has no trusted comment"},
        {"base64 with junk after it", "the signature file has a global signature that is not base64 of 64 bytes"},
        {"unknown algorithm", "the signature file names an unknown signature algorithm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Row r = row_named(c.first);
        ASSERT_FALSE(r.sig.empty());
        std::string sig = sig_text(r);
        char err[256] = "";
        signature_check_file(key.c_str(), sig.data(), sig.size(), fixture_path("signatures/" + r.data).c_str(), err,
                             sizeof err);
        // rfind from position 0 can match only at the start, so this is a prefix test: the message
        // may go on with details, as after "signed by another key (".
        EXPECT_EQ(std::string(err).rfind(c.second, 0), 0u) << err;
    }
    char err[256] = "";
    // The signature is a good one and only the data file is absent, so the refusal must be about
    // reading and not about a mismatch.
    std::string good = sig_text(row_named("good, prehashed (ED)"));
    EXPECT_EQ(signature_check_file(key.c_str(), good.data(), good.size(), fixture_path("signatures/missing.bin").c_str(),
                                   err, sizeof err),
              SIGNATURE_UNREADABLE);
    EXPECT_EQ(std::string(err).rfind("can't read ", 0), 0u) << err;
}

TEST(Signature, ReadsThePublicKeyLine) {
    std::string key = public_key_line("update_key.pub");
    // 42 bytes in base64: 2 of algorithm, 8 of key id and 32 of key, and 42 / 3 * 4 = 56 with no
    // padding.
    ASSERT_EQ(key.size(), 56u);
    SignaturePublicKey k;
    char err[128] = "";
    // Blanks before the key and a line ending after it must not matter.
    EXPECT_EQ(signature_read_public_key(("  " + key + "\r\n").c_str(), &k, err, sizeof err), SIGNATURE_OK);
    // The key id as minisign's comment line shows it: a little-endian number
    // in hex, without leading zeros.
    std::string comment = read_bytes(fixture_path("update_key.pub"));
    unsigned long long number = 0;
    // Starts at the highest byte, so key_id[0] ends up lowest: bytes 01 02 followed by six zeros
    // give 0x201, printed as "201".
    for (int i = 7; i >= 0; i--) number = number << 8 | k.key_id[i];
    char id[17];
    snprintf(id, sizeof id, "%llX", number);
    // The text before the id and the newline after it pin both ends, so an id with a digit missing
    // or added is not found.
    EXPECT_NE(comment.find(std::string("minisign public key ") + id + "\n"), std::string::npos) << id;

    const std::string refused[] = {
        "",
        key.substr(0, 55),                                    // cut
        key + "A",                                            // one more
        "RU" + key.substr(2),                                 // algorithm "ED": a signature's, not a key's
        key.substr(0, 20) + "!" + key.substr(21),             // not base64
        "untrusted comment: minisign public key " + key,      // the whole file
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        // Cleared for each key, so that the message checked below comes from this call and not
        // from the one before.
        err[0] = '\0';
        EXPECT_EQ(signature_read_public_key(bad.c_str(), &k, err, sizeof err), SIGNATURE_BAD_KEY);
        EXPECT_STREQ(err, "the built-in public key is not a minisign key");
    }
}

TEST(Signature, ReadsTheFieldsOfAGoodFile) {
    struct Case { const char* row; int prehashed; };
    // Both rows must give the same trusted comment, "hashed" included, yet differ in prehashed:
    // the flag can't be taken from the comment's text.
    for (const Case& c : {Case{"good, prehashed (ED)", 1}, Case{"good, legacy (Ed)", 0}}) {
        SCOPED_TRACE(c.row);
        std::string text = sig_text(row_named(c.row));
        ASSERT_FALSE(text.empty());
        SignatureFile sig;
        char err[128] = "";
        ASSERT_EQ(signature_read_file(text.data(), text.size(), &sig, err, sizeof err), SIGNATURE_OK) << err;
        EXPECT_EQ(sig.prehashed, c.prehashed);
        EXPECT_STREQ(sig.trusted_comment, "timestamp:1700000000\tfile:VorlixLauncher.exe\thashed");
        // The length leaves out the terminating NUL, and the comment holds no NUL before its end.
        EXPECT_EQ(sig.trusted_comment_length, strlen(sig.trusted_comment));
        // A file is read as its bytes, not up to a NUL: the same text without its terminator reads the same.
        std::string cut = text.substr(0, text.size() - 1);
        EXPECT_EQ(signature_read_file(cut.data(), cut.size(), &sig, err, sizeof err), SIGNATURE_OK) << err;
    }
}
