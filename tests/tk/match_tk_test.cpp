// The match run in the real window: both tables opened through the file
// dialogs, a check pair built with the right-button menus, 开始数据匹配
// pressed, and the written workbook read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/start_app.h"
#include "formats/workbook.h"
#include "platform/opener.h"
#include "sources/TwoDatainListBox.h"
#include "sources/cell_text.h"
#include "platform/files/file_system.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class TkMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = platform::makeTempFolder("tv-tkmatch-");
        previous_ = platform::setLauncher([this](platform::ProgramKind k, const std::string& p) {
            opened.emplace_back(k, p);
            return true;
        });
        startApp(h, app, pairs, clock, console);
        clock += 1;
    }
    void TearDown() override {
        pairs.reset();
        app.reset();
        platform::setLauncher(previous_);
        fs::remove_all(dir_);
    }
    std::string copyOf(const std::string& name) {
        const fs::path to = dir_ / name;
        fs::copy_file(std::string(TV_TEST_DATA) + "/match/" + name, to);
        return to.string();
    }
    // Lets the window run until the worker has ended.
    void idle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app->liveThreads() > max_thread_num && std::chrono::steady_clock::now() < until) {
            h.window.call({"update"});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        h.window.call({"update"});
    }

    TkHarness h;
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    std::vector<std::string> console;
    std::vector<std::pair<platform::ProgramKind, std::string>> opened;
    fs::path dir_;

  private:
    platform::Launcher previous_;
};

TEST_F(TkMatch, ButtonRunsTheMatchAndTheResultSheetIsWritten) {
    const std::string path1 = copyOf("table1.xlsx"), path2 = copyOf("table2.xlsx");
    h.answer(path1);
    h.press("Button_openfile1");
    clock += 1;
    h.answer(path2);
    h.press("Button_openfile2");
    clock += 1;
    WindowPort& w = h.port();
    w.selectListLines("Listbox_display1", {1, 2});  // 姓名, 班级
    h.select("Combobox1_2", 2);                     // the second key 姓名 in both
    h.select("Combobox2_2", 2);
    h.chooseMenu("Listbox_display1", 4);  // 成绩 of table 1
    h.chooseMenu("Listbox_display2", 3);  // 成绩 of table 2
    ASSERT_EQ(pairs->pairs().sheet1, std::vector<int>{3});
    ASSERT_EQ(pairs->pairs().sheet2, std::vector<int>{2});

    h.press("Button_vlookup");
    idle();

    const std::vector<ShownBox> boxes = h.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), (ShownBox{"info", "提醒",
                                      "数据匹配完成，用时0.0秒。\n数据匹配成功：5行\n"
                                      "数据匹配失败：6行\n请查看修改后的工作表2！"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].second, path2);

    auto book = formats::Workbook::open(path2);
    const formats::Sheet& s = book->sheetByName("数据匹配后的【Sheet1】(1)");
    const std::vector<std::string> header{"姓名", "班级", "表1字段【成绩】与表2字段【成绩】数据是否一致?"};
    const std::vector<std::string> first{"张三", "一班", "×"};
    const std::vector<std::string> third{"李四", "二班", "√"};
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(cellText(s.cell(0, 3 + c)), header[c]);
        EXPECT_EQ(cellText(s.cell(1, 3 + c)), first[c]);
        EXPECT_EQ(cellText(s.cell(3, 3 + c)), third[c]);
    }
    // Slot 2 was read again and lists the new sheet; the busy notice is gone.
    EXPECT_EQ(w.comboValues("Combobox_sheet2").back(), "数据匹配后的【Sheet1】(1)");
    EXPECT_TRUE(h.notices().empty());
}

}  // namespace
}  // namespace tv::test
