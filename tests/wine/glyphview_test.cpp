// glyphview.exe under Wine: the board's part files byte for byte, a glyph
// drawn as the Linux build draws it, and the PNG sheet with the same pixels
// as the Linux build's.
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_text.h"
#include "image_part.h"
#include "windows_tool.h"
#include "wine_prefix.h"
#include "temp_folder.h"

namespace winetest {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder, which is also the working folder the tool runs in.
class WineGlyphview : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINE();
        // An empty string means the tool is built; otherwise the string says what is missing.
        SKIP_OR_FAIL_WHEN_ABSENT(testsupport::WINE_TIER,
                                 fs::is_regular_file(ToolPath("glyphview"))
                                     ? std::string()
                                     : ToolPath("glyphview") + " is not built (scripts/build-windows builds it)");
        dir_ = testsupport::MakeTempFolder("wine-glyphview");
        ASSERT_NE(dir_, "");
    }
    void TearDown() override {
        // The non-throwing remove_all is used, so a failed cleanup does not turn into a test
        // failure.
        std::error_code ignored;
        // If SetUp never got a folder, the path stays empty and nothing is removed.
        if (!dir_.empty()) {
            fs::remove_all(dir_, ignored);
        }
    }
    fs::path dir_;
};

// Pixels of an 8-bit gray PNG, with its size; empty when it does not read.
std::vector<uint8_t> GrayPixels(const std::string& path, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // Set after the header is read: libpng then converts any colour type to one byte per pixel, so
    // both sheets can be compared byte for byte.
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 packs the rows back to back, matching PNG_IMAGE_SIZE; width and height are
    // written only on success, so a failed read leaves the caller's zeros.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return {};
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

// Text without carriage returns and without its first line (the heading,
// whose character depends on the console's code page).
std::string BodyOf(const std::string& text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r') {
            plain += c;
        }
    }
    // When there is no newline, find gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    return plain.substr(plain.find('\n') + 1);
}

TEST_F(WineGlyphview, WritesEachPartAsTheBoardHoldsIt) {
    const struct {
        const char* which;
        const ImagePart& part;
    } cases[] = {{"1", IMAGE_PART1}, {"2", IMAGE_PART2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        // The bare file name is given as the output, so the file lands in dir_, the working
        // folder.
        ToolRun run = RunTool("glyphview", {"--part", c.which, c.part.fileName}, dir_.string());
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected string is built from the part's size rather than from a terminating zero,
        // so zero bytes inside the part are compared too.
        EXPECT_TRUE(testsupport::ReadWholeFile(dir_ / c.part.fileName) ==
                    std::string(reinterpret_cast<const char*>(c.part.bytes), static_cast<size_t>(c.part.size)));
    }
}

TEST_F(WineGlyphview, DrawsAGlyphAsTheLinuxBuildDoes) {
    std::string linux;
    // The Linux build's output for the same JIS code is the reference for the body comparison
    // below.
    ASSERT_EQ(testsupport::RunBounded({GLYPHVIEW_LINUX_PATH, "3021"}, {}, TOOL_TIMEOUT, &linux), 0) << linux;
    ToolRun run = RunTool("glyphview", {"3021"}, dir_.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // In JIS code 3021, row 0x30 - 0x20 = 16 and cell 0x21 - 0x20 = 1; only the heading is
    // searched for, because it is not compared byte for byte.
    EXPECT_NE(run.out.find("JIS 3021  row 16, cell 1  index 1410"), std::string::npos) << run.out;
    EXPECT_EQ(BodyOf(run.out), BodyOf(linux));
}

TEST_F(WineGlyphview, PngSheetHasTheLinuxBuildsPixels) {
    const std::string linuxSheet = (dir_ / "linux.png").string();
    std::string output;
    // The Linux sheet gets an absolute path inside dir_, while the Windows sheet gets a relative
    // name in the same working folder.
    ASSERT_EQ(testsupport::RunBounded({GLYPHVIEW_LINUX_PATH, "--png", linuxSheet}, {}, TOOL_TIMEOUT, &output), 0)
        << output;
    ToolRun run = RunTool("glyphview", {"--png", "windows.png"}, dir_.string());
    ASSERT_EQ(run.status, 0) << run.err;
    int width = 0, height = 0, linuxWidth = 0, linuxHeight = 0;
    std::vector<uint8_t> pixels = GrayPixels((dir_ / "windows.png").string(), &width, &height);
    std::vector<uint8_t> linuxPixels = GrayPixels(linuxSheet, &linuxWidth, &linuxHeight);
    // Only the Windows read is asserted; an unreadable Linux sheet gives an empty vector, which
    // still fails the pixel comparison.
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, linuxWidth);
    EXPECT_EQ(height, linuxHeight);
    // With EXPECT_TRUE, a mismatch reports only false rather than printing both pixel buffers.
    EXPECT_TRUE(pixels == linuxPixels);
}

TEST_F(WineGlyphview, APngItCannotCreateIsRefusedWithTheReason) {
    // The subfolder does not exist in dir_, so the sheet cannot be created, and the message must
    // repeat the path as it was given.
    ToolRun run = RunTool("glyphview", {"--png", "no-such-folder\\sheet.png"}, dir_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("glyphview: writing no-such-folder\\sheet.png failed"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace winetest
