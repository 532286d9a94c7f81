/*
 * Parses a "name=hex" checksum and checks a file on disk against it with OpenSSL digests.
 * readChecksum matches the name case-insensitively against four known algorithms and requires the
 * hex to decode to exactly that digest's size. checkFile opens the path read-only, streams the
 * whole file through digestOf and compares the bytes. checksumRefusal and checksumFailure apply
 * these to a DownItem's checksum and give a JobFailure for a bad checksum, a mismatch or an
 * unreadable file.
 */
#include "component/Checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "component/DownItem.h"
#include "platform/Files.h"
#include "platform/Hex.h"
#include "support/Text.h"

namespace {

struct Algorithm {
    std::string_view name;
    const EVP_MD* (*digest)();
};

// A Checksum from readChecksum stores one of these names, so checkFile's second lookup finds it
// again.
constexpr std::array<Algorithm, 4> kAlgorithms = {{
    {"sha-256", &EVP_sha256},
    {"sha-512", &EVP_sha512},
    {"sha-1", &EVP_sha1},
    {"md5", &EVP_md5},
}};

const Algorithm* algorithmNamed(std::string_view name) {
    for (const Algorithm& algorithm : kAlgorithms) {
        // Sizes are compared first so strncasecmp over name.size() cannot match a mere prefix:
        // "sha" or "sha-2560" finds nothing.
        if (algorithm.name.size() == name.size() &&
            ::strncasecmp(algorithm.name.data(), name.data(), name.size()) == 0) {
            return &algorithm;
        }
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const int high = platform::hexValue(hex[at]);
        const int low = platform::hexValue(hex[at + 1]);
        // A negative hexValue is taken as a non-hex character, which rejects the whole text.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "1f" gives 1 * 16 + 15 = 31.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The digest of everything `fd` reads from its current offset on; empty when reading failed.
std::optional<std::vector<std::uint8_t>> digestOf(int fd, const EVP_MD* md, int& error) {
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
        // A failed context allocation or digest setup is reported as ENOMEM.
        error = ENOMEM;
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; any other error ends the digest with its
        // errno.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
    return digest;
}

}  // namespace

std::optional<Checksum> readChecksum(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const Algorithm* algorithm = algorithmNamed(text.substr(0, equals));
    if (algorithm == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> digest = bytesOfHex(text.substr(equals + 1));
    // The hex must give exactly the digest's size: 64 hex digits for sha-256's 32 bytes, 32 for
    // md5's 16.
    if (!digest || digest->size() != static_cast<std::size_t>(EVP_MD_get_size(algorithm->digest()))) {
        return std::nullopt;
    }
    return Checksum{std::string(algorithm->name), std::move(*digest)};
}

ChecksumCheck checkFile(const std::string& path, const Checksum& expected, std::string& error) {
    const Algorithm* algorithm = algorithmNamed(expected.algorithm);
    if (algorithm == nullptr) {
        error = "unknown checksum algorithm";
        return ChecksumCheck::Unreadable;
    }
    // O_NOFOLLOW fails the open on a link at the last component; O_NONBLOCK keeps it from blocking
    // on a FIFO.
    const platform::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    int failed = fd.valid() ? 0 : errno;
    std::optional<std::vector<std::uint8_t>> digest;
    if (failed == 0) {
        digest = digestOf(fd.get(), algorithm->digest(), failed);
    }
    if (!digest) {
        // failed holds the open's errno or the one digestOf set, turned into its system message.
        error = std::error_code(failed, std::generic_category()).message();
        return ChecksumCheck::Unreadable;
    }
    return *digest == expected.digest ? ChecksumCheck::Matches : ChecksumCheck::Differs;
}

std::optional<JobFailure> checksumRefusal(const DownItem& file) {
    // An empty checksum means none was given and is no reason to refuse.
    if (file.checksum.empty() || readChecksum(file.checksum)) {
        return std::nullopt;
    }
    return transferFailure(0, "the checksum cannot be read (sha-256=<hex>, sha-512, sha-1 or md5)");
}

std::optional<JobFailure> checksumFailure(const DownItem& file) {
    const std::optional<Checksum> expected = readChecksum(file.checksum);
    // An empty or unreadable checksum yields no failure here; unreadable ones are what
    // checksumRefusal reports.
    if (!expected) {
        return std::nullopt;
    }
    std::string error;
    switch (checkFile(Korbex::wideToUtf8(file.pathLoc), *expected, error)) {
        case ChecksumCheck::Matches:
            return std::nullopt;
        case ChecksumCheck::Differs:
            return transferFailure(0, "checksum mismatch");
        case ChecksumCheck::Unreadable:
            break;
    }
    return localFailure(0, "the file cannot be read to check its checksum: " + error);
}
