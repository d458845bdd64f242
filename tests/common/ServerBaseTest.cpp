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

}  // namespace
}  // namespace vantrel::test
