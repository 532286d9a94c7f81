/*
 * Checks that a page callback made from a function passes the text through and answers the
 * function's result.
 */
#include "platform/PageCallback.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(PageCallbackTest, ForwardsTheTextAndAnswersWhatTheFunctionAnswers) {
    std::u16string seen;
    PageCallbackPtr callback = makePageCallback([&](const std::u16string& text) {
        seen = text;
        return E_FAIL;
    });
    EXPECT_EQ(E_FAIL, callback->InvokeEx(u"{\"name\":\"queue_end\"}\n"));
    EXPECT_EQ(u"{\"name\":\"queue_end\"}\n", seen);
    // Even a callback made from nullptr exists, but it answers E_POINTER.
    EXPECT_EQ(E_POINTER, makePageCallback(nullptr)->InvokeEx(u"x"));
}

}  // namespace
}  // namespace platform
