#pragma once
// A fresh temporary folder for one test, removed with everything in it when the object goes.
#include <string>

namespace vantrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::u16string u16path() const;
    // path() + "/" + name
    std::string file(const std::string& name) const;
    std::u16string u16file(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace vantrel::test
