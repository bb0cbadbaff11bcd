// 照片(文件)重命名: for every data row, copies the file named by the chosen
// field from a source folder into an output folder under a name built from a
// rule of fixed text and field codes F1, F2, ..., and marks in a new column
// whether the row's file was found. Source files are only read.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/input_dialog.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/file_names.h"
#include "tools/tool_frame.h"
#include "platform/files/file_system.h"

namespace tv {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;

namespace {

const char* const kRuleLabel = "1.请输入文件重命名的规则：";
const char* const kExtensionLabel = "2.请输入新文件的扩展名：";
const char* const kNotFoundFill = "6699CC";

// The prompt of the rule dialog: the codes of the first ten fields.
std::string rulePrompt(const std::vector<std::string>& fields) {
    const std::string indent(8, ' ');
    std::string p = "一、文件重命名支持常量和变量，变量请用下面的字段代号代替：\n";
    for (size_t i = 0; i < fields.size() && i < 10; ++i)
        p += "F" + std::to_string(i + 1) + "  " + fields[i] + "\n";
    if (fields.size() > 10) p += "......\n更多字段已省略，请自行查看源文件中的字段名和序号。\n";
    p += "示例：重要照片-F1-F2 F5\n注意：\n";
    p += indent + "1.字段代号应以大写F开始！\n";
    p += indent + "2.不能包含< > / \\ | :  * ? 等字符。\n";
    p += indent + "3.文件名长度不能超过255个英文字符。\n";
    p += "二、文件扩展名不包括扩展名前的点号。";
    return p;
}

void replaceAll(std::string& text, const std::string& code, const std::string& value) {
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + value.size()))
        text.replace(at, code.size(), value);
}

// The rule with every code replaced by the row's value texts, from the
// highest column down, so that F12 goes before F1 could take its "F1".
std::string newName(const std::string& rule, const std::vector<std::string>& codes,
                    xlsx::Worksheet& ws, uint32_t row) {
    std::string name = rule;
    for (size_t j = codes.size(); j >= 1; --j)
        if (name.find(codes[j - 1]) != std::string::npos)
            replaceAll(name, codes[j - 1], ws.valueText(row, static_cast<uint32_t>(j)));
    return name;
}

bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(platform::fsPath(a), platform::fsPath(b), ec);
}

}  // namespace

void PyWinDesign::renamePhoto() {
    ToolFrame frame(*this);
    WindowPort& win = frame.window;
    frame.dropDownsStep();
    if (!frame.precondition(1, 1)) return;

    win.showInfo("提示", "请选择原文件所在文件夹！");
    const std::string sourceFolder = win.askDirectory("");
    if (sourceFolder.empty()) return;
    frame.status("文件原路径：" + sourceFolder);
    win.showInfo("提示", "请再选择文件批量重命名后保存的文件夹。");
    const std::string outputFolder = win.askDirectory("");
    if (outputFolder.empty()) return;
    frame.status("文件输出路径：" + outputFolder);

    const SlotSnapshot slot = snapshot(1);
    const std::optional<InputFields> typed =
        InputDialog(win, rulePrompt(slot.li_allFieldName),
                    {{kRuleLabel, {"F1"}}, {kExtensionLabel, {"jpg"}}})
            .builder(30)
            .show();
    if (!typed) {
        frame.userCancelled();
        return;
    }
    const std::string rule = typed->at(kRuleLabel).text;
    const std::string extension = typed->at(kExtensionLabel).text;

    const std::vector<int> selected = win.listSelection("Listbox_display1");
    if (selected.empty()) return;
    const uint32_t chosen = static_cast<uint32_t>(selected.front()) + 1;
    if (!frame.chosenSheet()) return;
    if (!frame.loadSheet()) return;
    frame.abortCheck();
    xlsx::Worksheet& ws = frame.chosen();
    frame.tabResetAndActive(ws);

    const uint32_t fieldRow = static_cast<uint32_t>(slot.int_RowOfsheetField);
    const uint32_t lastRow = static_cast<uint32_t>(slot.int_maxRow_byreader);
    const uint32_t columns = static_cast<uint32_t>(slot.int_maxColumn_byreader);
    const uint32_t result = columns + 1;
    ws.setText(fieldRow, result, "有无文件");
    std::vector<std::string> codes;
    for (uint32_t j = 1; j <= columns; ++j) codes.push_back("F" + std::to_string(j));

    // A copy never replaces a file of the source folder that this run has not
    // written itself (the two folders may be one).
    bool intoSource = sameFolder(sourceFolder, outputFolder);
    std::set<std::string> written;
    long found = 0, notFound = 0, failed = 0;
    const std::string total = std::to_string(lastRow + 1);
    auto statusText = [&](uint32_t row) {
        return "当前/所有:" + std::to_string(row) + "/" + total + " 已找到文件：" +
               std::to_string(found);
    };
    auto ensureOutput = [&] {
        if (fs::is_directory(platform::fsPath(outputFolder))) return true;
        std::error_code ec;
        fs::create_directories(platform::fsPath(outputFolder), ec);
        if (ec) {
            win.showError("出错了", "无法创建文件夹：" + outputFolder + "\n" + ec.message());
            return false;
        }
        intoSource = sameFolder(sourceFolder, outputFolder);
        return true;
    };
    for (uint32_t i = fieldRow + 1; i <= lastRow; ++i) {
        const std::string sourceName = ws.valueText(i, chosen) + "." + extension;
        const std::string sourcePath = sourceFolder + "/" + sourceName;
        frame.abortCheck();
        // The output folder is made at the first row and looked at again only
        // before a copy: a million rows do not cost a million looks.
        if (i == fieldRow + 1 && !ensureOutput()) return;
        std::error_code ec;
        if (plainFileName(sourceName) && fs::is_regular_file(platform::fsPath(sourcePath), ec)) {
            if (!ensureOutput()) return;
            const std::string target = newName(rule, codes, ws, i) + "." + extension;
            std::string refused;
            // A file that already has its new name in the output folder is the
            // one found: nothing to copy.
            bool inPlace = false;
            if (!plainFileName(target))
                refused = "新文件名无效";
            else if (intoSource && fs::equivalent(sourcePath, outputFolder + "/" + target, ec))
                inPlace = true;
            else if (intoSource && !written.count(target) &&
                     fs::exists(fs::symlink_status(platform::fsPath(outputFolder + "/" + target), ec)))
                refused = "会替换原文件夹中的文件";
            if (refused.empty() && !inPlace) {
                try {
                    copyInto(platform::fsPath(sourcePath), platform::fsPath(outputFolder), target);
                    written.insert(target);
                } catch (const fs::filesystem_error& e) {
                    refused = e.code().message();
                }
            }
            if (refused.empty()) {
                ++found;
                ws.setText(i, result, "有");
            } else {
                ++failed;
                print("未能复制：" + sourcePath + " -> " + outputFolder + "/" + target + "（" +
                      refused + "）");
                ws.setFill(i, result, xlsx::Fill::solid(kNotFoundFill));
                ws.setText(i, result, "复制失败");
            }
        } else {
            ++notFound;
            ws.setFill(i, result, xlsx::Fill::solid(kNotFoundFill));
            ws.setText(i, result, "无");
        }
        frame.progress(statusText(i));
    }
    if (lastRow > fieldRow) frame.status(statusText(lastRow));

    if (!frame.finalSave()) return;
    std::string report = "找到文件共:" + std::to_string(found) + "个\n" + "未找到：" +
                         std::to_string(notFound) + "个\n";
    if (failed) report += "未能复制：" + std::to_string(failed) + "个\n";
    win.showInfo("提示", report);
    frame.openAtOnce();
}

}  // namespace tv
