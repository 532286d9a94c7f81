/*
 * Tests RegistryScript, which writes a tree of keys into a RegistryHive after replacing %NAME%
 * markers with the given replacements, and removes the tree again. Rule::ForceRemove clears a key
 * before it is written. Rule::NoRemove keeps a key on unregistration. A key that still holds
 * subkeys the script did not write also survives. A replacement that cannot be made fails both
 * directions with E_INVALIDARG before the hive is touched.
 */
#include "platform/RegistryScript.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/RegistryHive.h"

namespace {

using platform::RegistryHive;
using platform::RegistryScript;
using Key = platform::RegistryScriptKey;
using Rule = Key::Rule;

// Root, kept on unregistration, holds %ID%, replaced whole, with Server (and its value Model)
// and the empty Whole, also replaced whole; and Plain, with the subkey Child.
RegistryScript sample(RegistryScript::Replacements replacements = {{"ID", "{X}"},
                                                                   {"MODULE", "/m.so"}}) {
    return RegistryScript(
        {{"Root",
          Rule::NoRemove,
          std::nullopt,
          {},
          {
              {"%ID%",
               Rule::ForceRemove,
               "Class",
               {},
               {
                   {"Server", Rule::Normal, "%MODULE%", {{"Model", "A"}}, {}},
                   {"Whole", Rule::ForceRemove, std::nullopt, {}, {}},
               }},
              {"Plain", Rule::Normal, "100%%", {}, {{"Child", Rule::Normal, std::nullopt, {}, {}}}},
          }}},
        std::move(replacements));
}

// "<missing>" can never equal an expected value here, so an absent value is told apart from an
// empty one.
std::string value(const RegistryHive& hive, const std::string& key, const std::string& name = "") {
    std::string data;
    return hive.readValue(key, name, data) ? data : "<missing>";
}

TEST(RegistryScript, WritesItsKeysWithTheReplacementsMade) {
    RegistryHive hive;
    ASSERT_EQ(platform::S_OK, sample().registerKeys(hive));
    EXPECT_EQ("Class", value(hive, "Root\\{X}"));
    EXPECT_EQ("/m.so", value(hive, "Root\\{X}\\Server"));
    EXPECT_EQ("A", value(hive, "Root\\{X}\\Server", "Model"));
    EXPECT_TRUE(hive.hasKey("Root\\{X}\\Whole"));
    // "%%" stands for a single literal percent sign, so "100%%" is stored as "100%".
    EXPECT_EQ("100%", value(hive, "Root\\Plain"));
    EXPECT_TRUE(hive.hasKey("Root\\Plain\\Child"));
}

TEST(RegistryScript, AKeyReplacedWholeLosesWhatWasThereBeforeAndOthersKeepIt) {
    RegistryHive hive;
    hive.setValue("Root\\{X}\\Stale", "", "old");
    hive.setValue("Root\\{X}\\Whole\\Stale", "", "old");
    hive.setValue("Root\\Plain\\Foreign", "", "kept");
    ASSERT_EQ(platform::S_OK, sample().registerKeys(hive));
    // Both stale keys sit under ForceRemove keys and are gone; Foreign sits under a Normal key and
    // survives.
    EXPECT_FALSE(hive.hasKey("Root\\{X}\\Stale"));
    EXPECT_FALSE(hive.hasKey("Root\\{X}\\Whole\\Stale"));
    EXPECT_EQ("kept", value(hive, "Root\\Plain\\Foreign"));
}

TEST(RegistryScript, UnregistrationKeepsNoRemoveKeysAndKeysThatStillHoldOthersSubkeys) {
    RegistryHive hive;
    hive.setValue("Root\\Other", "", "someone else's");
    ASSERT_EQ(platform::S_OK, sample().registerKeys(hive));
    // The copy gets a subkey the script never wrote, under Plain, to show what unregistration
    // keeps.
    RegistryHive shared = hive;
    shared.createKey("Root\\Plain\\Foreign");

    ASSERT_EQ(platform::S_OK, sample().unregisterKeys(hive));
    // Root is NoRemove, so it stays together with a sibling key the script never wrote.
    EXPECT_TRUE(hive.hasKey("Root"));
    EXPECT_TRUE(hive.hasKey("Root\\Other"));
    EXPECT_FALSE(hive.hasKey("Root\\{X}"));
    EXPECT_FALSE(hive.hasKey("Root\\Plain"));

    ASSERT_EQ(platform::S_OK, sample().unregisterKeys(shared));
    EXPECT_FALSE(shared.hasKey("Root\\Plain\\Child"));
    // Child is removed, but Plain survives because Foreign still lives under it.
    EXPECT_TRUE(shared.hasKey("Root\\Plain\\Foreign"));
}

TEST(RegistryScript, UnregisteringWhatIsNotThereSucceedsAndChangesNothing) {
    RegistryHive hive;
    hive.createKey("Unrelated");
    const RegistryHive before = hive;
    EXPECT_EQ(platform::S_OK, sample().unregisterKeys(hive));
    EXPECT_EQ(before, hive);
}

TEST(RegistryScript, AReplacementThatCannotBeMadeFailsBeforeAnythingIsWritten) {
    for (const RegistryScript::Replacements& replacements : {
             // The rows are: a marker with no replacement, a replacement holding a separator, and
             // an empty replacement. Any of them would write a wrong or invalid key name.
             RegistryScript::Replacements{{"ID", "{X}"}},                    // MODULE unknown
             RegistryScript::Replacements{{"ID", "a\\b"}, {"MODULE", "m"}},  // not one key name
             RegistryScript::Replacements{{"ID", ""}, {"MODULE", "m"}},      // empty key name
         }) {
        RegistryHive hive;
        hive.createKey("Root\\Plain");
        const RegistryHive before = hive;
        EXPECT_EQ(platform::E_INVALIDARG, sample(replacements).registerKeys(hive));
        EXPECT_EQ(platform::E_INVALIDARG, sample(replacements).unregisterKeys(hive));
        EXPECT_EQ(before, hive);
    }
    RegistryHive hive;
    // "50%" opens a marker that never closes, so even a script with no replacements is refused and
    // the hive stays empty.
    const RegistryScript unclosed({{"Key", Rule::Normal, "50%", {}, {}}}, {});
    EXPECT_EQ(platform::E_INVALIDARG, unclosed.registerKeys(hive));
    EXPECT_TRUE(hive.empty());
}

}  // namespace
