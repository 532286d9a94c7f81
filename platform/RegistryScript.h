#pragma once
// Registry scripts: the keys and values a module writes on registration and removes on
// unregistration, with replacement values such as %MODULE%.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryHive.h"
#include "platform/Result.h"

namespace platform {

struct RegistryScriptKey {
    enum class Rule {
        Normal,       // written on registration; on unregistration removed once its subkeys are
        NoRemove,     // kept on unregistration; only the script's subkeys are handled
        ForceRemove,  // replaced whole on registration, removed whole on unregistration
    };
    struct Value {
        std::string name;
        std::string data;
    };

    std::string name;  // one key name, not a path
    Rule rule = Rule::Normal;
    std::optional<std::string> defaultValue;
    std::vector<Value> values;
    std::vector<RegistryScriptKey> subkeys;
};

// A script is the list of keys under the classes root. Names and data may hold %NAME%, replaced
// by the value given for NAME; "%%" stands for one '%'.
class RegistryScript {
public:
    using Replacements = std::map<std::string, std::string>;

    RegistryScript(std::vector<RegistryScriptKey> keys, Replacements replacements);

    // Writes the script's keys and values into `hive`. E_INVALIDARG, with `hive` unchanged, for
    // a name or value with an unknown or unclosed replacement or a name that is not one key.
    HRESULT registerKeys(RegistryHive& hive) const;
    // Removes what registration wrote, keeping the NoRemove keys and any key that still holds
    // subkeys the script does not name. Keys already gone are no failure.
    HRESULT unregisterKeys(RegistryHive& hive) const;

private:
    // The script with every replacement made; false when one cannot be made.
    bool expand(std::vector<RegistryScriptKey>& keys) const;
    bool expandKey(RegistryScriptKey& key) const;
    bool replace(std::string& text) const;

    std::vector<RegistryScriptKey> keys_;
    Replacements replacements_;
};

}  // namespace platform
