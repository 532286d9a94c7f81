/*
 * Checks the fixed type library that TypeLibrary describes: each of the four members of the
 * scriptable interface, the lookup of names to dispatch ids and the creatable class with its dual
 * interface. The parameterized suite takes one MemberCase per dispatch id and checks that
 * findMember gives the same entry by id and by name. The plain tests cover names in other letter
 * cases, names that are refused and the flags of the class and its interfaces.
 */
#include "control/TypeLibrary.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "control/ModuleIdentifiers.h"

namespace {

using Kind = TypeLibMember::Kind;
using Flow = TypeLibParam::Flow;

// One expected member: a property get has no parameter name and returns through OutRetval, while
// methods and the property put take one In parameter.
struct MemberCase {
    std::int32_t dispId;
    const char* name;
    Kind kind;
    const char* param;
    Flow flow;
    const char* type;
    const char* help;
};

class TypeLibraryMembers : public ::testing::TestWithParam<MemberCase> {};

TEST_P(TypeLibraryMembers, DescribeEachMemberOfTheScriptableInterface) {
    const MemberCase& expected = GetParam();
    const TypeLibMember* member = TypeLibrary::findMember(expected.dispId);
    ASSERT_NE(nullptr, member);
    EXPECT_EQ(expected.name, member->name);
    EXPECT_EQ(expected.kind, member->kind);
    EXPECT_EQ(expected.param, member->param.name);
    EXPECT_EQ(expected.flow, member->param.flow);
    EXPECT_EQ(expected.type, member->param.type);
    EXPECT_EQ(expected.help, member->helpString);
    // Compares pointers, so the lookup by name must give the very table entry found by id, not an
    // equal copy.
    EXPECT_EQ(member, TypeLibrary::findMember(std::string_view(expected.name)));
}

INSTANTIATE_TEST_SUITE_P(Members, TypeLibraryMembers,
                         ::testing::Values(MemberCase{1, "Version", Kind::PropertyGet, "",
                                                      Flow::OutRetval, "BSTR", "属性 Version"},
                                           MemberCase{2, "FireRecvMessage", Kind::Method, "json",
                                                      Flow::In, "BSTR", "方法FireRecvMessage"},
                                           MemberCase{3, "postMessage", Kind::Method, "newVal",
                                                      Flow::In, "BSTR", "方法postMessage"},
                                           MemberCase{4, "recvMessage", Kind::PropertyPut, "newVal",
                                                      Flow::In, "IDispatchEx*",
                                                      "属性 recvMessage"}));

// Lookup ignores letter case but needs the whole name: "postMessag", a prefix of a real name, is
// refused.
TEST(TypeLibrary, LooksNamesUpInAnyLetterCaseAndRefusesUnknownOnes) {
    struct Case {
        const char* name;
        platform::HRESULT result;
        std::int32_t dispId;
    };
    for (const Case& c :
         {Case{"postMessage", platform::S_OK, 3}, Case{"POSTMESSAGE", platform::S_OK, 3},
          Case{"version", platform::S_OK, 1}, Case{"RecvMessage", platform::S_OK, 4},
          Case{"sendJson", platform::DISP_E_UNKNOWNNAME, -1},
          Case{"postMessag", platform::DISP_E_UNKNOWNNAME, -1},
          Case{"", platform::DISP_E_UNKNOWNNAME, -1}}) {
        // Preset to 99, so a refused name shows that idOfName writes -1 instead of leaving the out
        // value alone.
        std::int32_t dispId = 99;
        EXPECT_EQ(c.result, TypeLibrary::idOfName(c.name, dispId)) << c.name;
        EXPECT_EQ(c.dispId, dispId) << c.name;
    }
    // The members hold ids 1 to 4, so id 5 finds nothing.
    EXPECT_EQ(nullptr, TypeLibrary::findMember(5));
}

TEST(TypeLibrary, DescribesTheCreatableClassAndItsDualInterface) {
    const TypeLibCoclass& coclass = TypeLibrary::coclass();
    EXPECT_EQ("DownloaderPartition", coclass.name);
    EXPECT_EQ(CLSID_DownloaderPartition, coclass.clsid);
    EXPECT_TRUE(coclass.creatable);
    EXPECT_FALSE(coclass.hasEventInterface);
    const TypeLibInterface* main = TypeLibrary::findInterface(coclass.defaultInterface);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(IID_IDownloaderPartition, main->iid);
    EXPECT_EQ("IDispatch", main->base);
    EXPECT_TRUE(main->dual);
    EXPECT_TRUE(main->oleAutomation);
    EXPECT_TRUE(main->nonExtensible);
    EXPECT_EQ(4u, main->members.size());
    // Interface names are matched in any letter case as well.
    EXPECT_NE(nullptr, TypeLibrary::findInterface("idispatchex"));
    EXPECT_NE(nullptr, TypeLibrary::findInterface("IServiceProvider"));
    // The library id is checked against the GUID parsed from its text form by makeGuid.
    EXPECT_EQ(LIBID_VantrelAppLib, platform::makeGuid("{A95279C9-AB29-482A-B0DE-4C142105ED73}"));
    EXPECT_EQ(0x409u, TypeLibrary::kLocale);
}

}  // namespace
