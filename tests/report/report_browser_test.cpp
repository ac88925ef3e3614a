// The report page in a real browser (headless Chromium), as a person opens
// it: it renders without a network, its charts draw, the screenshot is not
// blank and the console shows no error. Without Chromium the test is skipped
// with the reason, unless GLYPH_REQUIRE_CHROMIUM is set (as scripts/test
// sets it): then it fails.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "child_process.h"
#include "file_text.h"
#include "record_sets.h"
#include "temp_folder.h"
#include "required_here.h"

namespace reporttest {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const char NOT_RUN[] = "Chromium test not run: ";

struct Rgb {
    int r, g, b;
};

// Pixels of the screenshot: all that are not (near) white, and those near
// each of the charts' colours.
struct PixelCounts {
    long total = 0;
    long marked = 0;
    std::vector<long> near;
};

bool CountPixels(const std::string& path, const std::vector<Rgb>& colours, PixelCounts* counts) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return false;
    }
    counts->total = static_cast<long>(image.width) * image.height;
    counts->near.assign(colours.size(), 0);
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        counts->marked += r < 235 || g < 235 || b < 235 ? 1 : 0;
        for (size_t c = 0; c < colours.size(); ++c) {
            counts->near[c] +=
                std::abs(r - colours[c].r) + std::abs(g - colours[c].g) + std::abs(b - colours[c].b) < 24 ? 1 : 0;
        }
    }
    return true;
}

std::vector<std::string> Chromium(const std::string& chromium, const std::string& profile) {
    return {chromium,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + profile,
            "--enable-logging=stderr",
            "--v=0"};
}

// Lines where the browser reports what the page did wrong: its console, a
// load that failed, a resource it could not fetch.
std::string PageErrors(const std::string& log) {
    std::istringstream lines(log);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("CONSOLE") != std::string::npos || line.find("net::ERR_") != std::string::npos ||
            line.find("Failed to load") != std::string::npos || line.find("Uncaught") != std::string::npos) {
            found += line + "\n";
        }
    }
    return found;
}

TEST(ReportInBrowser, RendersWithChartsAndNoError) {
    std::string chromium = testsupport::FindOnPath("chromium");
    SKIP_OR_FAIL_WHEN_ABSENT(
        testsupport::CHROMIUM_TIER,
        chromium.empty() ? std::string(NOT_RUN) + "chromium is not on PATH (Debian package chromium)" : std::string());
    std::string dir = testsupport::MakeTempFolder("glyphreport-browser");
    ASSERT_FALSE(dir.empty());
    // Two stations over a day and a half: passes, failures of several kinds,
    // retries, a port that did not open, a slow board.
    std::vector<Try> tries;
    const char* reasons[] = {"VERIFY : NG at block 51", "CRC ERROR(x)", "ERROR(CPU側で検出：FILE NOT FOUND)"};
    for (int i = 0; i < 400; ++i) {
        std::string station = i % 2 ? "line-2" : "line-1";
        std::string port = std::to_string(3 + i % 8);
        int minute = i * 5;
        char result = i % 13 == 0 ? 'f' : i % 97 == 0 ? 'n' : 'p';
        tries.push_back({station, port, 1 + i / 8, 1, minute, result, 22.5 + (i % 7) * 0.3, reasons[i % 3]});
        if (result == 'f') {
            tries.push_back({station, port, 1 + i / 8, 2, minute + 1, i % 3 ? 'p' : 'f', 23.0, reasons[i % 3]});
        }
    }
    tries.push_back({"line-1", "12", 1, 1, 30, 'p', 140.0});
    std::string records = WriteFile(dir, "records.jsonl", RecordFile(tries, false));
    std::string page = dir + "/report.html";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir};
    std::string reportOut;
    ASSERT_EQ(testsupport::RunBounded({GLYPHREPORT, records, "-o", page}, env, seconds(60), &reportOut), 0)
        << reportOut;

    // The screenshot; a window as wide as the page, and tall enough for its
    // first sections.
    std::string shot = dir + "/report.png";
    std::vector<std::string> argv = Chromium(chromium, dir + "/profile-shot");
    argv.push_back("--window-size=1000,2600");
    argv.push_back("--screenshot=" + shot);
    argv.push_back("file://" + page);
    testsupport::ChildProcess browser;
    ASSERT_TRUE(browser.Start(argv, env)) << browser.Error();
    browser.CloseInput();
    ASSERT_EQ(browser.WaitForExit(seconds(120)), 0) << browser.Stderr();
    EXPECT_EQ(PageErrors(browser.Stderr()), "");
    // The charts' colours: time per board, boards per hour, yield, reasons.
    const std::vector<Rgb> colours = {{0x7d, 0x5b, 0xa6}, {0x3a, 0x6e, 0xa5}, {0x1b, 0x7a, 0x3a}, {0xc0, 0x39, 0x2b}};
    PixelCounts counts;
    ASSERT_TRUE(CountPixels(shot, colours, &counts)) << shot;
    EXPECT_GT(counts.marked, counts.total / 50) << "the screenshot is (nearly) blank";
    EXPECT_LT(counts.marked, counts.total / 2) << "the screenshot is mostly dark";
    for (size_t c = 0; c < colours.size(); ++c) {
        EXPECT_GT(counts.near[c], 200) << "chart colour " << c << " is (nearly) absent";
    }

    // The page as the browser built it.
    argv = Chromium(chromium, dir + "/profile-dom");
    argv.push_back("--dump-dom");
    argv.push_back("file://" + page);
    testsupport::ChildProcess dump;
    ASSERT_TRUE(dump.Start(argv, env)) << dump.Error();
    dump.CloseInput();
    ASSERT_EQ(dump.WaitForExit(seconds(120)), 0) << dump.Stderr();
    EXPECT_EQ(PageErrors(dump.Stderr()), "");
    std::string dom = dump.Stdout();
    EXPECT_NE(dom.find("<svg"), std::string::npos);
    EXPECT_NE(dom.find("first-pass yield"), std::string::npos);
    EXPECT_NE(dom.find("ERROR(CPU側で検出：FILE NOT FOUND)"), std::string::npos) << "UTF-8 text kept";
    if (::testing::Test::HasFailure()) {
        std::printf("kept for a look: %s\n", dir.c_str());
        return;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Looks at the laid-out page in the browser: no two texts of a chart
// overlap, the labels under an axis are all different, and nothing is wider
// than the window. Says "ok" or each fault, in a <pre id="checks">.
const char LAYOUT_CHECK[] = R"(<script>
(function () {
  const faults = [];
  document.querySelectorAll('svg').forEach((svg, s) => {
    const texts = [...svg.querySelectorAll('text')];
    const boxes = texts.map(t => t.getBoundingClientRect());
    for (let i = 0; i < boxes.length; ++i)
      for (let j = i + 1; j < boxes.length; ++j) {
        const a = boxes[i], b = boxes[j];
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
          faults.push('chart ' + s + ': "' + texts[i].textContent + '" overlaps "' + texts[j].textContent + '"');
      }
    const under = texts.filter(t => t.getAttribute('text-anchor') === 'middle').map(t => t.textContent);
    if (new Set(under).size !== under.length) faults.push('chart ' + s + ': labels repeat: ' + under.join(' | '));
    boxes.forEach((b, i) => {
      const box = svg.getBoundingClientRect();
      if (b.left < box.left - 0.5 || b.right > box.right + 0.5)
        faults.push('chart ' + s + ': "' + texts[i].textContent + '" is cut at the edge');
    });
  });
  const wide = document.documentElement.scrollWidth;
  if (wide > window.innerWidth) faults.push('the page is ' + wide + ' px wide in a window of ' + window.innerWidth);
  const pre = document.createElement('pre');
  pre.id = 'checks';
  pre.textContent = faults.length ? faults.join('\n') : 'ok';
  document.body.appendChild(pre);
})();
</script>)";

TEST(ReportInBrowser, LabelsNeverOverlapAndTheGridFits) {
    std::string chromium = testsupport::FindOnPath("chromium");
    SKIP_OR_FAIL_WHEN_ABSENT(
        testsupport::CHROMIUM_TIER,
        chromium.empty() ? std::string(NOT_RUN) + "chromium is not on PATH (Debian package chromium)" : std::string());
    std::string dir = testsupport::MakeTempFolder("glyphreport-layout");
    ASSERT_FALSE(dir.empty());
    // Over two years (charts by week), times a hundredth of a second apart
    // (a narrow histogram), 16 ports named by long device paths, Japanese
    // reasons.
    std::vector<Try> tries;
    const char* reasons[] = {"ERROR(CPU側で検出：FILE NOT FOUND)", "応答なし 10 秒 (ブロック 16)", "CRC ERROR(x)"};
    for (int i = 0; i < 800; ++i) {
        std::string port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10" + std::to_string(10 + i % 16) + "-if00-port0";
        char result = i % 9 == 0 ? 'f' : 'p';
        std::time_t when = 1796112000 + static_cast<std::time_t>(i) * 86400;  // from 2026-12-01, a day apart
        std::tm utc{};
        gmtime_r(&when, &utc);
        char at[32];
        std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", &utc);
        tries.push_back({"line-" + std::to_string(1 + i % 2), port, 1 + i / 16, 1, 0, result, 22.5 + (i % 5) * 0.01,
                         reasons[i / 9 % 3], "", 0, "", at});
    }
    std::string records = WriteFile(dir, "records.csv", RecordFile(tries, true));
    std::string page = dir + "/report.html";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir};
    std::string reportOut;
    ASSERT_EQ(testsupport::RunBounded({GLYPHREPORT, records, "-o", page, "--tz", "Asia/Kolkata"}, env, seconds(60),
                                      &reportOut),
              0)
        << reportOut;
    std::string html = testsupport::ReadWholeFile(page);
    ASSERT_NE(html.find("by week"), std::string::npos);
    size_t end = html.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    std::string checked = dir + "/checked.html";
    WriteFile(dir, "checked.html", html.substr(0, end) + LAYOUT_CHECK + html.substr(end));

    std::vector<std::string> argv = Chromium(chromium, dir + "/profile-layout");
    argv.push_back("--window-size=1280,2000");
    argv.push_back("--dump-dom");
    argv.push_back("file://" + checked);
    testsupport::ChildProcess dump;
    ASSERT_TRUE(dump.Start(argv, env)) << dump.Error();
    dump.CloseInput();
    ASSERT_EQ(dump.WaitForExit(seconds(120)), 0) << dump.Stderr();
    std::string dom = dump.Stdout();
    size_t at = dom.find("<pre id=\"checks\">");
    ASSERT_NE(at, std::string::npos) << "the check did not run";
    at += 17;
    EXPECT_EQ(dom.substr(at, dom.find("</pre>", at) - at), "ok");
    EXPECT_NE(dom.find("応答なし"), std::string::npos);
    if (::testing::Test::HasFailure()) {
        std::printf("kept for a look: %s\n", dir.c_str());
        return;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace reporttest
