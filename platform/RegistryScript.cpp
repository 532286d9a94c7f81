/*
 * Applies a tree of script keys to a hive: each call copies the keys, expands %name% placeholders
 * in every name and datum, and only when all of them expand writes or removes the keys
 * recursively, joining names with '\' into paths. Removal follows each key's rule: ForceRemove
 * drops the whole tree, NoRemove keeps the key but visits its subkeys, and a normal key goes only
 * when no subkeys remain under it.
 */
#include "platform/RegistryScript.h"

#include <utility>

namespace platform {

namespace {

std::string childPath(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

void writeKey(const RegistryScriptKey& key, const std::string& parent, RegistryHive& hive) {
    const std::string path = childPath(parent, key.name);
    if (key.rule == RegistryScriptKey::Rule::ForceRemove) {
        // Deleting first means the key ends up with exactly the script's values and subkeys, none
        // left from before.
        hive.deleteTree(path);
    }
    hive.createKey(path);
    if (key.defaultValue) {
        hive.setValue(path, "", *key.defaultValue);
    }
    for (const auto& value : key.values) {
        hive.setValue(path, value.name, value.data);
    }
    for (const auto& subkey : key.subkeys) {
        writeKey(subkey, path, hive);
    }
}

void removeKey(const RegistryScriptKey& key, const std::string& parent, RegistryHive& hive) {
    const std::string path = childPath(parent, key.name);
    if (!hive.hasKey(path)) {
        return;
    }
    switch (key.rule) {
        case RegistryScriptKey::Rule::ForceRemove:
            hive.deleteTree(path);
            return;
        case RegistryScriptKey::Rule::NoRemove:
            for (const auto& subkey : key.subkeys) {
                removeKey(subkey, path, hive);
            }
            return;
        case RegistryScriptKey::Rule::Normal:
            for (const auto& subkey : key.subkeys) {
                removeKey(subkey, path, hive);
            }
            // Someone else's subkeys keep the key.
            if (hive.subkeys(path).empty()) {
                // Values alone do not keep the key; they go with it.
                hive.deleteTree(path);
            }
            return;
    }
}

}  // namespace

RegistryScript::RegistryScript(std::vector<RegistryScriptKey> keys, Replacements replacements)
    : keys_(std::move(keys)), replacements_(std::move(replacements)) {}

HRESULT RegistryScript::registerKeys(RegistryHive& hive) const {
    // Expansion works on a copy, so the stored script keeps its placeholders, and it finishes
    // before any write, so a bad placeholder leaves the hive untouched.
    std::vector<RegistryScriptKey> keys = keys_;
    if (!expand(keys)) {
        return E_INVALIDARG;
    }
    for (const auto& key : keys) {
        writeKey(key, "", hive);
    }
    return S_OK;
}

HRESULT RegistryScript::unregisterKeys(RegistryHive& hive) const {
    std::vector<RegistryScriptKey> keys = keys_;
    if (!expand(keys)) {
        return E_INVALIDARG;
    }
    for (const auto& key : keys) {
        removeKey(key, "", hive);
    }
    return S_OK;
}

bool RegistryScript::expand(std::vector<RegistryScriptKey>& keys) const {
    for (auto& key : keys) {
        if (!expandKey(key)) {
            return false;
        }
    }
    return true;
}

bool RegistryScript::expandKey(RegistryScriptKey& key) const {
    // The name is checked after replacement, so a replacement containing '\' cannot add a path
    // level.
    if (!replace(key.name) || key.name.find('\\') != std::string::npos ||
        !RegistryHive::isValidKey(key.name)) {
        return false;
    }
    if (key.defaultValue && !replace(*key.defaultValue)) {
        return false;
    }
    for (auto& value : key.values) {
        if (!replace(value.name) || !replace(value.data)) {
            return false;
        }
    }
    return expand(key.subkeys);
}

bool RegistryScript::replace(std::string& text) const {
    std::string out;
    std::size_t pos = 0;
    // Each pass copies the text before the next '%', then the placeholder's value; pos moves past
    // the closing '%', so replaced text is never scanned again. "a%%b" gives "a%b", while a lone
    // '%' or an unknown name fails the whole text.
    for (std::size_t open = text.find('%'); open != std::string::npos; open = text.find('%', pos)) {
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            return false;
        }
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        if (name.empty()) {
            out += '%';
        } else if (const auto it = replacements_.find(name); it != replacements_.end()) {
            out += it->second;
        } else {
            return false;
        }
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
    return true;
}

}  // namespace platform
