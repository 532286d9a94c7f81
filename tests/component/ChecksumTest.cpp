// A checksum named by the page: how it is read, and a file's run that ends complete only when the
// bytes on disk match it.
#include "component/Checksum.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/Downloader.h"
#include "tests/component/JobFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"

namespace {

using vantrel::test::content;
using vantrel::test::readFile;
using vantrel::test::writeFile;

// Lowercase hex, two digits per byte with the high half first: byte 171 gives 171 >> 4 = 10 ('a')
// and 171 & 15 = 11 ('b'), so "ab".
std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// "sha-256=<hex>" of `bytes`, computed here apart from the unit under test.
std::string sha256Of(const std::string& bytes) {
    // A SHA-256 digest is 32 bytes, so the vector is sized before EVP_Digest fills it. The
    // written-length pointer is left null.
    std::vector<unsigned char> digest(32);
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return "sha-256=" + hexOf(digest);
}

struct TextCase {
    const char* label;
    std::string text;
    bool readable;
};

class ChecksumText : public testing::TestWithParam<TextCase> {};

TEST_P(ChecksumText, IsReadOnlyWithAKnownAlgorithmAndAFullDigest) {
    // Only whether a checksum comes back is checked, not what it holds.
    EXPECT_EQ(readChecksum(GetParam().text).has_value(), GetParam().readable);
}

// This is SHA-256 of zero bytes, 64 hex digits. Bad rows cut it to 62 digits or pair it with
// sha-512, which needs 128.
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Case matters in neither the name nor the digest, and each algorithm needs its own digest length
// (md5 32, sha-1 40, sha-512 128 digits). So a 31-digit md5 fails, as do non-hex digits, an
// unknown name, no "name=" prefix and a space after "=".
INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumText,
    testing::Values(
        TextCase{"Sha256", "sha-256=" + kEmptySha256, true},
        TextCase{"UpperCase", "SHA-256=" + std::string("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"), true},
        TextCase{"Md5", "md5=d41d8cd98f00b204e9800998ecf8427e", true},
        TextCase{"Sha1", "sha-1=da39a3ee5e6b4b0d3255bfef95601890afd80709", true},
        TextCase{"Sha512", "sha-512=" + std::string(128, 'a'), true},
        TextCase{"DigestTooShort", "sha-256=" + kEmptySha256.substr(2), false},
        TextCase{"DigestOfAnotherAlgorithm", "sha-512=" + kEmptySha256, false},
        TextCase{"NotHex", "sha-256=" + std::string(64, 'g'), false},
        TextCase{"OddLength", "md5=d41d8cd98f00b204e9800998ecf8427", false},
        TextCase{"UnknownAlgorithm", "crc32=00000000", false},
        TextCase{"NoAlgorithm", kEmptySha256, false},
        TextCase{"SpaceInside", "sha-256= " + kEmptySha256, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// ending is the name expected on the last message. code and reason are checked only for
// down_error, with reason matched as a prefix.
struct RunCase {
    const char* label;
    // The checksum the page names: of the server's bytes, of other bytes, or unreadable text.
    enum class Sum { OfFile, OfOther, Unreadable } sum;
    bool wholeOnDisk;  // the file is already whole on disk: no request
    const char* ending;
    std::uint32_t code;
    const char* reason;
};

class ChecksumRun : public job_test::JobTest, public testing::WithParamInterface<RunCase> {};

TEST_P(ChecksumRun, EndsCompleteOnlyWhenTheBytesOnDiskMatch) {
    const RunCase& row = GetParam();
    const std::string path = root_.file("f.bin");
    // The served file must hold these same bytes: the match rows hash them and compare the file
    // with them afterwards.
    const std::string bytes = content(0, 3000);
    if (row.wholeOnDisk) {
        ASSERT_TRUE(writeFile(path, bytes));
    }
    Json::Value message(Json::objectValue);
    message["id"] = 1;
    message["fileUrl"] = server_.url("/file/3000");
    message["pathLoc"] = path;
    // lenLoc equal to lenSvr marks the file whole, and those rows expect no request.
    message["lenLoc"] = row.wholeOnDisk ? 3000 : 0;
    message["lenSvr"] = 3000;
    message["checksum"] = row.sum == RunCase::Sum::OfFile    ? sha256Of(bytes)
                          : row.sum == RunCase::Sum::OfOther ? sha256Of("other")
                                                             : std::string("sha-256=xyz");
    auto item = std::make_shared<DownItem>();
    item->fromJson(message);

    run(std::make_shared<Downloader>(), item);

    const job_test::Messages all = messages();
    ASSERT_FALSE(all.empty());
    const Json::Value& last = all.back();
    EXPECT_EQ(last["name"], row.ending);
    if (std::string(row.ending) == "down_error") {
        EXPECT_EQ(last["code"].asUInt(), row.code);
        // rfind(prefix, 0) == 0 is a starts-with test. The full reason is printed if it fails.
        EXPECT_EQ(last["reason"].asString().rfind(row.reason, 0), 0U) << last["reason"].asString();
    }
    // A request goes out only for a file not yet whole whose checksum could be read, so the
    // Unreadable row ends before any request.
    const bool requested = !row.wholeOnDisk && row.sum != RunCase::Sum::Unreadable;
    EXPECT_EQ(server_.requests().size(), requested ? 1U : 0U);
    // A file that does not match is left whole for the page to decide on.
    if (row.sum != RunCase::Sum::Unreadable || row.wholeOnDisk) {
        EXPECT_EQ(readFile(path), bytes);
    }
    expectRunEnd(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumRun,
    testing::Values(
        RunCase{"Matches", RunCase::Sum::OfFile, false, "down_complete", 0, ""},
        RunCase{"Differs", RunCase::Sum::OfOther, false, "down_error", 1, "checksum mismatch"},
        RunCase{"WholeOnDiskMatches", RunCase::Sum::OfFile, true, "down_complete", 0, ""},
        RunCase{"WholeOnDiskDiffers", RunCase::Sum::OfOther, true, "down_error", 1,
                "checksum mismatch"},
        RunCase{"Unreadable", RunCase::Sum::Unreadable, false, "down_error", 1,
                "the checksum cannot be read"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

}  // namespace
