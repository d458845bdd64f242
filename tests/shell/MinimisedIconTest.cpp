#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CVantrelDlg.h"

namespace {

struct Centring {
    wxSize client;
    wxSize icon;
    wxPoint origin;
};

void PrintTo(const Centring& c, std::ostream* out) {
    *out << "client " << c.client.x << "x" << c.client.y << ", icon " << c.icon.x << "x" << c.icon.y;
}

class MinimisedIcon : public testing::TestWithParam<Centring> {};

// The rule rounds (client - icon + 1) / 2 toward zero, also when the icon is
// larger than the client area.
TEST_P(MinimisedIcon, IsCentredRoundingTowardZero) {
    const Centring& c = GetParam();
    EXPECT_EQ(MinimisedIconOrigin(c.client, c.icon), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MinimisedIcon,
                         testing::Values(Centring{{40, 40}, {32, 32}, {4, 4}},
                                         Centring{{41, 40}, {32, 32}, {5, 4}},
                                         Centring{{32, 32}, {32, 32}, {0, 0}},
                                         Centring{{20, 10}, {32, 32}, {-5, -10}},
                                         Centring{{160, 90}, {48, 48}, {56, 21}}),
                         [](const auto& info) {
                             const Centring& c = info.param;
                             return "Client" + std::to_string(c.client.x) + "x" +
                                    std::to_string(c.client.y) + "Icon" + std::to_string(c.icon.x);
                         });

}  // namespace
