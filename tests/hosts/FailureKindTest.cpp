#include "hosts/get/FailureKind.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>

#include "hosts/common/SessionOutcome.h"

namespace {

struct FailureCase {
    const char* downError;
    FailureKind kind;
    int exitCode;
};

class FailureKindTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureKindTest, EachCommonCauseHasItsOwnExitStatus) {
    const FailureCase& c = GetParam();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = c.downError;
    Json::Value message;
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &message, nullptr));
    EXPECT_EQ(classifyFailure(message), c.kind) << text;
    EXPECT_EQ(exitCodeFor(classifyFailure(message)), c.exitCode) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailureKindTest,
    ::testing::Values(
        FailureCase{R"({"code":1,"status":404,"reason":"HTTP 404 Not Found"})", FailureKind::Http,
                    kExitHttpError},
        FailureCase{R"({"code":1,"status":503,"reason":"HTTP 503 Service Unavailable"})",
                    FailureKind::Http, kExitHttpError},
        FailureCase{R"({"code":1,"reason":"could not resolve host"})", FailureKind::Connect,
                    kExitCannotConnect},
        FailureCase{R"({"code":1,"reason":"connection refused"})", FailureKind::Connect,
                    kExitCannotConnect},
        FailureCase{R"({"code":1,"reason":"could not connect"})", FailureKind::Connect,
                    kExitCannotConnect},
        FailureCase{R"({"code":1,"reason":"certificate verification failed"})", FailureKind::Tls,
                    kExitTls},
        FailureCase{R"({"code":1,"reason":"TLS handshake failed"})", FailureKind::Tls, kExitTls},
        FailureCase{R"({"code":2,"status":200,"reason":"permission denied"})",
                    FailureKind::LocalFile, kExitLocalFile},
        FailureCase{R"({"code":1,"status":200,"reason":"the received data could not be written"})",
                    FailureKind::LocalFile, kExitLocalFile},
        FailureCase{R"({"code":1,"status":206,"reason":"no space left on device"})",
                    FailureKind::LocalFile, kExitLocalFile},
        // A response that came and then broke is a transfer failure, whatever its status.
        FailureCase{R"({"code":1,"status":200,"reason":"connection reset"})", FailureKind::Transfer,
                    kExitFailed},
        FailureCase{R"({"code":1,"reason":"timed out waiting for the server"})",
                    FailureKind::Transfer, kExitFailed},
        FailureCase{R"({"code":1})", FailureKind::Transfer, kExitFailed}));

}  // namespace
