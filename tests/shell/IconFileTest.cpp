// The Windows icon file: the thirteen images of the icon group, in its order,
// each stored as the group says (DIB with mask, the 256 px one as PNG), and
// each one readable by an icon decoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

namespace {

struct GroupImage {
    int size;
    int bits;
};


// The icon group's order: 16 colours, 256 colours, 32 bits with alpha.
const GroupImage kGroup[] = {
    {48, 4}, {32, 4}, {24, 4}, {16, 4},
    {48, 8}, {32, 8}, {24, 8}, {16, 8},
    {256, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32},
};

std::vector<std::uint8_t> IconFile() {
    std::ifstream file(VANTREL_ICON_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
    return value;
}

TEST(IconFile, HoldsTheThirteenImagesOfTheGroup) {
    const auto bytes = IconFile();
    ASSERT_GE(bytes.size(), 6u) << VANTREL_ICON_FILE;
    EXPECT_EQ(Little(bytes, 2, 2), 1u) << "not an icon file";
    EXPECT_EQ(Little(bytes, 4, 2), std::size(kGroup));
}

class IconFileImage : public testing::TestWithParam<int> {};

TEST_P(IconFileImage, IsStoredAsTheGroupSays) {
    const int index = GetParam();
    const GroupImage& expected = kGroup[index];
    const auto bytes = IconFile();
    ASSERT_GT(bytes.size(), 6u + 16u * std::size(kGroup));
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(index);
    EXPECT_EQ(bytes[entry] == 0 ? 256 : bytes[entry], expected.size) << "width";
    EXPECT_EQ(bytes[entry + 1] == 0 ? 256 : bytes[entry + 1], expected.size) << "height";
    EXPECT_EQ(bytes[entry + 2], expected.bits == 4 ? 16 : 0) << "colour count";
    EXPECT_EQ(Little(bytes, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(Little(bytes, entry + 6, 2), static_cast<std::uint32_t>(expected.bits));
    const std::uint32_t length = Little(bytes, entry + 8, 4);
    const std::uint32_t offset = Little(bytes, entry + 12, 4);
    ASSERT_LE(std::uint64_t{offset} + length, bytes.size());

    const std::uint8_t* data = bytes.data() + offset;
    if (expected.size == 256) {
        const std::string signature(reinterpret_cast<const char*>(data), 8);
        EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << "the 256 px image is stored as PNG";
    } else {
        // BITMAPINFOHEADER: the height counts the colour rows and the mask.
        EXPECT_EQ(Little(bytes, offset, 4), 40u);
        EXPECT_EQ(Little(bytes, offset + 4, 4), static_cast<std::uint32_t>(expected.size));
        EXPECT_EQ(Little(bytes, offset + 8, 4), static_cast<std::uint32_t>(2 * expected.size));
        EXPECT_EQ(Little(bytes, offset + 14, 2), static_cast<std::uint32_t>(expected.bits));
        const std::size_t palette = expected.bits == 32 ? 0 : (std::size_t{1} << expected.bits) * 4;
        const auto stride = [](int width, int bits) { return ((width * bits + 31) / 32) * 4; };
        const std::size_t rows = static_cast<std::size_t>(stride(expected.size, expected.bits) +
                                                          stride(expected.size, 1)) *
                                 expected.size;
        EXPECT_EQ(length, 40 + palette + rows) << "colour rows and mask";
    }

    // And a decoder reads it as an image of that size.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    ASSERT_TRUE(image.LoadFile(stream, wxBITMAP_TYPE_ICO, index));
    EXPECT_EQ(image.GetWidth(), expected.size);
    EXPECT_EQ(image.GetHeight(), expected.size);
}

INSTANTIATE_TEST_SUITE_P(Group, IconFileImage, testing::Range(0, static_cast<int>(std::size(kGroup))),
                         [](const testing::TestParamInfo<int>& info) {
                             const GroupImage& image = kGroup[info.param];
                             return std::to_string(info.param) + "_" + std::to_string(image.size) +
                                    "px" + std::to_string(image.bits) + "bit";
                         });

}  // namespace
