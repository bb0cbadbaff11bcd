// Start-up pieces that need no window: the position formula, the icon, the
// tips flag and the repair of dropped names.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/drop_names.h"
#include "app/icon.h"
#include "app/main_window.h"
#include "memory_app.h"

namespace tv::test {
namespace {

struct PositionCase {
    int screenWidth, screenHeight, width, height;
    WindowGeometry expected;
};

TEST(MainWindowPosition, EdgesAreTruncatedTowardZeroAndKeptOnTheScreen) {
    // An edge that the formula puts left of or above the screen is put at 0,
    // and a window larger than the screen is cut to it.
    const PositionCase cases[] = {
        {1280, 800, 800, 420, {800, 420, 240, 50}},
        {1366, 768, 800, 420, {800, 420, 283, 34}},
        {800, 600, 800, 420, {800, 420, 0, 0}},        // formula: top edge -50
        {1023, 599, 800, 420, {800, 420, 111, 0}},     // formula: -50
        {1024, 699, 800, 420, {800, 420, 112, 0}},     // -1 / 2 truncates to 0
        {1280, 800, 1600, 420, {1280, 420, 0, 50}},    // formula: left edge -160
        {1599, 1080, 1600, 420, {1599, 420, 0, 190}},  // -1 / 2 truncates to 0
        {1600, 1080, 1600, 420, {1600, 420, 0, 190}},
        {1280, 600, 800, 695, {800, 600, 240, 0}},  // panel below on a short screen
        {1366, 768, 800, 695, {800, 695, 283, 34}},
    };
    for (const auto& c : cases) {
        WindowGeometry g = mainWindowGeometry(c.screenWidth, c.screenHeight, c.width, c.height);
        EXPECT_EQ(g, c.expected) << c.screenWidth << "x" << c.screenHeight << " window "
                                 << c.width << "x" << c.height;
    }
}

TEST(MainWindowStartUp, ShortScreenPutsTheTopEdgeAtTheScreensTop) {
    MemoryWindow window(800, 600);
    PyWinDesign app(
        window, [] { return 5.0; }, [](const std::string&) {});
    EXPECT_EQ(window.geometry(), (WindowGeometry{800, 420, 0, 0}));
    EXPECT_EQ(app.lastOpentime, 5.0);
}

TEST(MainWindowLayouts, PanelAtRightOnANarrowScreenStandsAtItsLeftEdgeAndFits) {
    MemoryWindow window(1280, 800);
    PyWinDesign app(
        window, [] { return 5.0; }, [](const std::string&) {});
    app.displayVennick();
    app.movetorightorbottom();
    EXPECT_EQ(window.geometry(), (WindowGeometry{1280, 420, 0, 50}));
    app.movetorightorbottom();
    EXPECT_EQ(window.geometry(), (WindowGeometry{800, 695, 240, 50}));
}

TEST(MainWindowInventory, ToolButtonsFormTheGridWithTheReassignedNames) {
    // Row by row, left to right; Button_tool8/9 name the buttons of row 2.
    const char* const names[15] = {
        "Button_tool0", kFirstButtonTool8, kFirstButtonTool9, "Button_tool1",  "Button_tool3",
        "Button_tool2", "Button_tool4",    "Button_tool5",    "Button_tool6",  "Button_tool7",
        "Button_tool8", "Button_tool9",    "Button_tool10",   "Button_tool11", "Button_tool12"};
    const auto& specs = mainWindowWidgets();
    for (int i = 0; i < 15; ++i) {
        auto it = std::find_if(specs.begin(), specs.end(),
                               [&](const WidgetSpec& s) { return s.name == names[i]; });
        ASSERT_NE(it, specs.end()) << names[i];
        EXPECT_EQ(it->place, (Rect{10 + 157 * (i % 5), 250 + 45 * (i / 5), 150, 40})) << names[i];
    }
    auto find = [&](const std::string& n) {
        return *std::find_if(specs.begin(), specs.end(),
                             [&](const WidgetSpec& s) { return s.name == n; });
    };
    EXPECT_EQ(find("Button_tool8").text, "批量插入空行");
    EXPECT_EQ(find("Button_tool9").text, "裁剪工作表");
    EXPECT_EQ(find(kFirstButtonTool8).text, "拆分合并单元格");
    // Creation order: table-1 area, buttons, match panel, status bar last.
    EXPECT_EQ(specs.front().name, "frame_t");
    EXPECT_EQ(specs.back().name, "statusbar_bottom3");
    EXPECT_EQ(specs[9].name, "Button_tool0");
}

TEST(Icon, CarriesSixImagesIn16And256Colours) {
    std::vector<IconImage> images = decodeIco(iconFileBytes());
    ASSERT_EQ(images.size(), 6u);
    const int sizes[6] = {16, 16, 32, 32, 48, 48};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(images[i].width, sizes[i]);
        EXPECT_EQ(images[i].height, sizes[i]);
        EXPECT_EQ(images[i].bitCount, i % 2 ? 8 : 4);
        const auto& px = images[i].rgba;
        EXPECT_EQ(px[3], 0) << "corner is clear";
        size_t mid = (static_cast<size_t>(sizes[i] / 2) * sizes[i] + sizes[i] / 2) * 4;
        EXPECT_EQ(px[mid + 3], 255) << "middle is drawn";
    }
    EXPECT_TRUE(decodeIco("not an icon").empty());
}

TEST(Icon, FileIsHandedOverFromAFreshFolderAndDeleted) {
    MemoryWindow window;
    PyWinDesign app(
        window, [] { return 0.0; }, [](const std::string&) {});
    ASSERT_FALSE(window.iconFile.empty());
    EXPECT_TRUE(window.iconFileExisted);
    std::filesystem::path file(window.iconFile);
    EXPECT_EQ(file.filename(), "picture.ico");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

using TipsFlag = MemoryApp;

TEST_F(TipsFlag, CheckButtonFlipsTheFlagAndSaysSo) {
    EXPECT_FALSE(app->CheckVar_disptip);
    EXPECT_FALSE(w().tipsEnabled);
    h.press("Ckbutton_displaytip1");
    EXPECT_TRUE(w().tipsEnabled);
    h.press("Ckbutton_displaytip1");
    EXPECT_FALSE(app->CheckVar_disptip);
    EXPECT_EQ(console,
              (std::vector<std::string>{"是否显示操作提示: True", "是否显示操作提示: False"}));
}

TEST(DroppedNames, ByteWiseDecodedUtf8IsRepaired) {
    const std::pair<std::string, std::string> cases[] = {
        // "表.xlsx" whose three UTF-8 bytes arrived as three characters.
        {"/tmp/\xC3\xA8\xC2\xA1\xC2\xA8.xlsx", "/tmp/表.xlsx"},
        {"/tmp/表.xlsx", "/tmp/表.xlsx"},                    // already right
        {"/tmp/plain.xlsx", "/tmp/plain.xlsx"},              // nothing to repair
        {"/tmp/caf\xC3\xA9.xlsx", "/tmp/caf\xC3\xA9.xlsx"},  // é alone is no UTF-8 sequence
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repairDroppedName(in), out) << in;
}

}  // namespace
}  // namespace tv::test
