#pragma once
// The keys of one registry scope in memory: key paths with named string values.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A key path is names joined by '\' ("CLSID\{...}\InprocServer32"), none of them empty. Names of
// keys and values compare without regard to ASCII letter case and keep the case they were
// created with. The empty value name is the key's default value. Every key's parents exist.
class RegistryHive {
public:
    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Values = std::map<std::string, std::string, NoCaseLess>;

    static bool isValidKey(std::string_view key);

    bool empty() const { return keys_.empty(); }
    bool hasKey(std::string_view key) const;

    // Creates the key with every missing parent; false for an invalid path.
    bool createKey(std::string_view key);
    // Creates the key as needed and sets the value; false for an invalid path.
    bool setValue(std::string_view key, std::string_view name, std::string_view data);
    // False when the key or the value does not exist.
    bool readValue(std::string_view key, std::string_view name, std::string& data) const;
    // False when the key or the value does not exist.
    bool deleteValue(std::string_view key, std::string_view name);
    // Removes the key with all its subkeys; false when it does not exist.
    bool deleteTree(std::string_view key);

    // The names of the key's direct subkeys; the empty key lists the top-level keys.
    std::vector<std::string> subkeys(std::string_view key) const;
    // The key's values, none when it does not exist.
    Values values(std::string_view key) const;

    // The stored form: a JSON object of key paths, each an object of its values.
    std::string toText() const;
    // False, leaving `hive` unchanged, when the text is not a stored form with valid paths.
    static bool fromText(const std::string& text, RegistryHive& hive);

    friend bool operator==(const RegistryHive&, const RegistryHive&) = default;

private:
    // Every key by its full path; a key without values maps to an empty set.
    std::map<std::string, Values, NoCaseLess> keys_;
};

}  // namespace platform
