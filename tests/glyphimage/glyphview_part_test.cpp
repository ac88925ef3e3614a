// glyphview --part N FILE: the board's file of image part N, byte for byte;
// anything else refused with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "image_part.h"
#include "temp_folder.h"

namespace {
using std::chrono::seconds;

class GlyphviewPart : public ::testing::Test {
protected:
    // Every path is built under dir_, so an empty folder path would put the tool's files at the
    // filesystem root; the test stops here instead.
    void SetUp() override { ASSERT_NE(dir_, ""); }
    int Run(const std::vector<std::string>& args, std::string* output) {
        std::vector<std::string> argv{GLYPHVIEW_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // output collects what glyphview printed; the return value is its exit status, with the
        // run bounded to 30 seconds.
        return testsupport::RunBounded(argv, {}, seconds(30), output);
    }
    testsupport::TempFolder folder_{"glyphview-part"};
    // dir_ reads folder_, which is declared first, so the folder exists before its path is taken;
    // swapping these two members breaks that.
    const std::string dir_ = folder_.Path();
};

TEST_F(GlyphviewPart, WritesEachPartAsTheBoardHoldsIt) {
    const struct {
        const char* which;
        const ImagePart& part;
    } cases[] = {{"1", IMAGE_PART1}, {"2", IMAGE_PART2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        const std::string file = dir_ + "/" + c.part.fileName;
        std::string output;
        // The file carries the part's own board file name, and its contents must equal the part's
        // bytes exactly.
        ASSERT_EQ(Run({"--part", c.which, file}, &output), 0) << output;
        EXPECT_TRUE(testsupport::ReadWholeFile(file) ==
                    std::string(reinterpret_cast<const char*>(c.part.bytes), static_cast<size_t>(c.part.size)));
    }
}

// A wrong part number or an unwritable path ends with status 1, and missing arguments end with
// status 2. Only a piece of the printed reason is matched.
TEST_F(GlyphviewPart, RefusesWhatItCannotDo) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--part", "3", dir_ + "/x"}, 1, "there is no image part 3 (1 or 2)"},
        {{"--part", "1", dir_ + "/no-such-folder/x"}, 1, "writing " + dir_ + "/no-such-folder/x failed"},
        {{"--part", "1"}, 2, "usage: glyphview"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::string output;
        EXPECT_EQ(Run(c.args, &output), c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

}  // namespace
