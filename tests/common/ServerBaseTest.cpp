// A server whose host lies in a top-level domain reserved never to resolve
// is this build's placeholder, however its URL is spelled; any other is a
// server to ask.

#include <gtest/gtest.h>

#include "ServerBase.h"

namespace vantrel::test {
namespace {

struct PlaceholderCase {
    const char* url;
    bool placeholder;
};

class Placeholder : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholder, IsTheReservedDomainOnly) {
    EXPECT_EQ(IsPlaceholderServer(GetParam().url), GetParam().placeholder) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Urls, Placeholder,
                         ::testing::Values(PlaceholderCase{"https://firmware.vantrel.example", true},
                                           PlaceholderCase{"HTTPS://Firmware.Vantrel.EXAMPLE:8443", true},
                                           PlaceholderCase{"http://user:pw@mirror.invalid/files", true},
                                           PlaceholderCase{"https://example", true},
                                           PlaceholderCase{"https://example.org", false},
                                           PlaceholderCase{"https://firmware.example.com", false},
                                           PlaceholderCase{"https://myexample", false},
                                           PlaceholderCase{"http://127.0.0.1:8080", false},
                                           PlaceholderCase{"not a url", false}));

struct ParseCase {
    const char* name;
    std::string url;
    const char* base;  // null: refused
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

// What is fetched is built from what was checked: the scheme as libcurl
// names it (so that an upper-case HTTPS is https), the credentials kept for
// the server.
TEST_P(Parse, TakesOrRefuses) {
    std::string problem;
    const auto parsed = ParseServerBase(GetParam().url, problem);
    if (GetParam().base == nullptr) {
        EXPECT_FALSE(parsed) << parsed->base;
        EXPECT_FALSE(problem.empty());
        return;
    }
    ASSERT_TRUE(parsed) << problem;
    EXPECT_EQ(parsed->base, GetParam().base);
}

// "http://" and a host padded to `length` characters in all.
std::string UrlOfLength(std::size_t length) {
    const std::string start = "http://";
    std::string host;
    while (start.size() + host.size() < length) host += host.size() % 60 == 59 ? '.' : 'a';
    if (host.back() == '.') host.back() = 'a';
    return start + host;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Parse,
    ::testing::Values(ParseCase{"UpperCaseScheme", "HTTPS://127.0.0.1:8443", "https://127.0.0.1:8443"},
                      ParseCase{"CredentialsKept", "http://alice:s3cret@127.0.0.1:8080",
                                "http://alice:s3cret@127.0.0.1:8080"},
                      ParseCase{"OtherScheme", "ftp://127.0.0.1", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseLimit, TakesTheLongestAndRefusesOneMore) {
    std::string problem;
    EXPECT_TRUE(ParseServerBase(UrlOfLength(kMaxServerUrlLength), problem)) << problem;
    EXPECT_FALSE(ParseServerBase(UrlOfLength(kMaxServerUrlLength + 1), problem));
    EXPECT_EQ(problem, "is 1025 characters long; at most 1024 are taken");
}

}  // namespace
}  // namespace vantrel::test
