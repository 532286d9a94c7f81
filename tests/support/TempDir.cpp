/*
 * Creates a uniquely named folder under TMPDIR, or /tmp, with mkdtemp, and deletes the whole tree
 * in the destructor. file and the u16 variants only build paths under it and create nothing.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::test {

namespace {

// Temporary paths come from mkdtemp and test names, so they are ASCII: widening each byte is exact.
std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string tempRoot() {
    const char* root = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

}  // namespace

TempDir::TempDir() {
    const std::string pattern = tempRoot() + "/vantrel-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        // The test is marked failed but keeps running. path_ stays empty, so the destructor
        // removes nothing.
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return;
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::u16string TempDir::u16path() const {
    return widen(path_);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::u16string TempDir::u16file(const std::string& name) const {
    return widen(file(name));
}

}  // namespace vantrel::test
