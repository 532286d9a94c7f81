/*
 * Keeps all keys of a scope in one case-blind ordered map from full path to a case-blind map of
 * values, and converts it to and from JSON with jsoncpp. Because paths sharing a prefix are
 * adjacent in that order, deleteTree and subkeys find a key's descendants with one lower_bound and
 * a forward scan. createKey adds every parent, so subkeys sees each intermediate level as a key of
 * its own.
 */
#include "platform/RegistryHive.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

constexpr char kSeparator = '\\';
constexpr char kFormat[] = "vantrel-registry 1";

char lower(char c) {
    // Only ASCII letters are folded; other bytes, including UTF-8 sequences, compare as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

std::string childPrefix(std::string_view key) {
    // The separator is appended so that "CLSID" matches "CLSID\x" but not "CLSIDX"; the empty key
    // gives the empty prefix, which matches every path.
    return key.empty() ? std::string() : std::string(key) + kSeparator;
}

}  // namespace

bool RegistryHive::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool RegistryHive::isValidKey(std::string_view key) {
    // Leading, trailing and doubled '\' would each make an empty name, so they are refused along
    // with NUL.
    return !key.empty() && key.front() != kSeparator && key.back() != kSeparator &&
           key.find("\\\\") == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

bool RegistryHive::hasKey(std::string_view key) const {
    return keys_.find(key) != keys_.end();
}

bool RegistryHive::createKey(std::string_view key) {
    if (!isValidKey(key)) {
        return false;
    }
    // Each '\' ends a parent path: "A\B\C" adds "A" and "A\B" before itself, and try_emplace
    // leaves an existing key and its values alone.
    for (std::size_t end = key.find(kSeparator); end != std::string_view::npos;
         end = key.find(kSeparator, end + 1)) {
        keys_.try_emplace(std::string(key.substr(0, end)));
    }
    keys_.try_emplace(std::string(key));
    return true;
}

bool RegistryHive::setValue(std::string_view key, std::string_view name, std::string_view data) {
    if (!createKey(key)) {
        return false;
    }
    Values& values = keys_.find(key)->second;
    const auto it = values.find(name);
    // An existing value whose name differs only in case keeps its stored name; only its data is
    // replaced.
    if (it != values.end()) {
        it->second = std::string(data);
    } else {
        values.emplace(std::string(name), std::string(data));
    }
    return true;
}

bool RegistryHive::readValue(std::string_view key, std::string_view name, std::string& data) const {
    const auto k = keys_.find(key);
    if (k == keys_.end()) {
        return false;
    }
    const auto v = k->second.find(name);
    if (v == k->second.end()) {
        return false;
    }
    data = v->second;
    return true;
}

bool RegistryHive::deleteValue(std::string_view key, std::string_view name) {
    const auto k = keys_.find(key);
    return k != keys_.end() && k->second.erase(std::string(name)) > 0;
}

bool RegistryHive::deleteTree(std::string_view key) {
    const auto k = keys_.find(key);
    if (k == keys_.end()) {
        return false;
    }
    // The key is erased before the scan, which then finds only paths under key plus '\'.
    keys_.erase(k);
    // Paths that share a prefix sit next to each other in the order of the map.
    const std::string prefix = childPrefix(key);
    auto it = keys_.lower_bound(prefix);
    while (it != keys_.end() && startsWithNoCase(it->first, prefix)) {
        it = keys_.erase(it);
    }
    return true;
}

std::vector<std::string> RegistryHive::subkeys(std::string_view key) const {
    std::vector<std::string> names;
    const std::string prefix = childPrefix(key);
    for (auto it = keys_.lower_bound(prefix);
         it != keys_.end() && startsWithNoCase(it->first, prefix); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(prefix.size());
        // Deeper paths are skipped: under "CLSID", "CLSID\{x}" gives "{x}" and
        // "CLSID\{x}\InprocServer32" gives nothing.
        if (rest.find(kSeparator) == std::string_view::npos) {
            names.emplace_back(rest);
        }
    }
    return names;
}

RegistryHive::Values RegistryHive::values(std::string_view key) const {
    const auto k = keys_.find(key);
    return k == keys_.end() ? Values() : k->second;
}

std::string RegistryHive::toText() const {
    Json::Value keys(Json::objectValue);
    for (const auto& [path, values] : keys_) {
        // Each key is written even without values, as an empty object, so valueless keys survive a
        // round trip.
        Json::Value& entry = keys[path] = Json::Value(Json::objectValue);
        for (const auto& [name, data] : values) {
            entry[name] = data;
        }
    }
    Json::Value root(Json::objectValue);
    root["format"] = kFormat;
    root["keys"] = keys;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

bool RegistryHive::fromText(const std::string& text, RegistryHive& hive) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) ||
        !root.isObject() || root["format"] != kFormat || !root["keys"].isObject()) {
        return false;
    }
    RegistryHive loaded;
    const Json::Value& keys = root["keys"];
    for (auto key = keys.begin(); key != keys.end(); ++key) {
        // JSON member names that differ only in case land in one key here, their values merged.
        if (!key->isObject() || !loaded.createKey(key.name())) {
            return false;
        }
        for (auto value = key->begin(); value != key->end(); ++value) {
            if (!value->isString() ||
                !loaded.setValue(key.name(), value.name(), value->asString())) {
                return false;
            }
        }
    }
    // Building a separate hive and moving it in only at the end is what leaves `hive` unchanged on
    // any failure.
    hive = std::move(loaded);
    return true;
}

}  // namespace platform
