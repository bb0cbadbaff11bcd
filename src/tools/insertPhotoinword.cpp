// 邮件合并加照片: the marker cells that a mail merge from table 1's chosen
// sheet left in the tables of a Word document receive, in record order, the
// photos named by the chosen field; the result is a new document beside the
// chosen one.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/docx/document_editor.h"
#include "formats/workbook.h"
#include "platform/opener.h"
#include "sources/causes.h"
#include "sources/cell_text.h"
#include "sources/conversion.h"
#include "tools/file_names.h"
#include "tools/tool_frame.h"
#include "platform/files/file_system.h"

namespace tv {

namespace fs = std::filesystem;
namespace docx = formats::docx;

namespace {

const char* const kInstructions =
    "Word邮件合并不难，难在插入照片!\n"
    "具体要求：\n"
    "1.邮件合并前，一定要在需要插入照片位置的单元格中输入文字:\"这里是照片\"，然后正常生成一个合并后的文档，文档格式必须是docx格式。\n"
    "2.按照本程序操作提示，打开并选择Excel工作表中的一个字段用于确定照片文件名。\n"
    "3.选择照片所在目录。\n"
    "4.打开docx文档。\n"
    "5.设置照片宽度。\n"
    "6.完成照片批量插入。";

constexpr double kEmuPerCm = 360000;

bool isMarker(const std::string& text) { return text == "这里是照片" || text == "这里放照片"; }

// One data row's photo name: as the cell shows it (a student number 12345),
// and as the reader's raw value reads (12345.0).
struct PhotoName {
    std::string shown, raw;
};

std::vector<PhotoName> photoNames(const formats::Sheet& sheet, uint32_t fieldRow, uint32_t column) {
    std::vector<PhotoName> names;
    for (uint32_t r = fieldRow; r < sheet.rows(); ++r) {
        formats::CellValue v;
        if (column < sheet.cols()) v = sheet.cell(r, column);
        names.push_back({cellText(v), readerValueText(v)});
    }
    return names;
}

// The photo of a name in the folder: the name as shown first, then the raw
// value's; empty when neither file is there.
std::string photoFile(const std::string& folder, const PhotoName& name) {
    for (const std::string* n : {&name.shown, &name.raw}) {
        const std::string file = *n + ".jpg";
        std::error_code ec;
        if (plainFileName(file) && fs::is_regular_file(platform::fsPath(folder + "/" + file), ec)) return folder + "/" + file;
    }
    return {};
}

// The width of the cell at grid position `pos` of a row: its own, else that
// of the grid columns it covers; -1 when neither is given.
int64_t cellWidthEmu(const docx::Row& row, size_t pos, const std::vector<int64_t>& grid) {
    const docx::Cell& cell = row.cells()[pos];
    if (const int64_t own = cell.widthEmu(); own >= 0) return own;
    size_t first = pos;
    while (first > 0 && row.cells()[first - 1] == cell) --first;
    int64_t sum = 0;
    for (size_t k = first; k < row.cells().size() && row.cells()[k] == cell; ++k) {
        if (k >= grid.size() || grid[k] < 0) return -1;
        sum += grid[k];
    }
    return sum;
}

std::string widthPrompt(int64_t widthEmu) {
    const std::string shown =
        widthEmu >= 0 ? shortestFloatText(double(widthEmu) / kEmuPerCm) + "厘米" : "未知";
    return "参考：照片所在单元格列宽为:" + shown + "\n\n" + "请输入照片宽度（单位：厘米）。";
}

}  // namespace

void PyWinDesign::insertPhotoinword() {
    ToolFrame frame(*this);
    WindowPort& win = frame.window;
    win.showInfo("操作提示", kInstructions);
    if (!frame.precondition(1, 0)) return;
    if (!frame.chosenSheet()) return;
    const formats::Sheet* sheet = frame.readerSheet();
    if (!sheet) return;
    const std::vector<int> selected = win.listSelection("Listbox_display1");
    if (selected.empty()) return;
    const uint32_t fieldRow = static_cast<uint32_t>(snapshot(1).int_RowOfsheetField);
    const std::vector<PhotoName> names =
        photoNames(*sheet, fieldRow, static_cast<uint32_t>(selected.front()));
    frame.status("当前工作表行列数：" + std::to_string(sheet->cols()) + "|" +
                 std::to_string(sheet->rows()));

    win.showInfo("提示", "请选择照片文件所在文件夹！");
    const std::string folder = win.askDirectory("");
    if (folder.empty()) return;
    frame.status("照片所在文件夹：" + folder);
    win.showInfo("提示", "请选择一个邮件合并结果文档！");
    const std::string docPath = win.askOpenFile("请选择docx文档", {{"Word文档文件", "*.docx"}});
    if (docPath.empty()) return;
    std::unique_ptr<docx::Document> doc;
    try {
        doc = docx::Document::open(docPath);
    } catch (const std::exception& e) {
        print(e.what());
        win.showInfo("出错了", withCause(docPath + " 文件读取出错，程序将中止！", causeOf(e)));
        return;
    }

    size_t markers = 0;
    long inserted = 0, notFound = 0;
    int64_t widthEmu = 0;
    auto tableStatus = [&](size_t t) {
        return "表格数：" + std::to_string(t) + " 已插入照片数：" + std::to_string(inserted) +
               " 未找到照片文件数：" + std::to_string(notFound);
    };
    std::vector<docx::Table> tables = doc->tables();
    for (size_t t = 1; t <= tables.size(); ++t) {
        docx::Table& table = tables[t - 1];
        const std::vector<int64_t> grid = table.gridWidthsEmu();
        for (docx::Row& row : table.rows()) {
            for (size_t pos = 0; pos < row.cells().size(); ++pos) {
                frame.abortCheck();
                docx::Cell cell = row.cells()[pos];
                if (!isMarker(cell.text())) continue;
                const int64_t cellWidth = cellWidthEmu(row, pos, grid);
                cell.setText("");
                const size_t n = ++markers;
                if (n == 1) {
                    const std::optional<double> cm =
                        win.askFloat("请输入", widthPrompt(cellWidth), 3.0, 0.01, 100);
                    if (!cm) return;
                    widthEmu = std::llround(*cm * kEmuPerCm);
                }
                if (n > names.size()) {
                    win.showError("错误",
                                  "Word文档中文字\"这里是照片\"的数量超过表1中的照片数量，这很可能造成插入的照片乱序。\n文字数：" +
                                      std::to_string(n) + "\n表1中照片数：" +
                                      std::to_string(names.size()) + "\n请退出重试！");
                    return;
                }
                const std::string photo = photoFile(folder, names[n - 1]);
                bool placed = false;
                if (!photo.empty()) {
                    try {
                        cell.firstParagraph().appendRun().addPicture(photo, widthEmu);
                        placed = true;
                    } catch (const std::exception& e) {
                        print(photo + "：" + e.what());
                    }
                }
                ++(placed ? inserted : notFound);
                break;  // one photo per row
            }
        }
        if (t < tables.size()) frame.progress(tableStatus(t));
    }
    if (!tables.empty()) frame.status(tableStatus(tables.size()));

    const size_t slash = docPath.rfind('/');
    const std::string out = docPath.substr(0, slash + 1) + "插入照片后的-" + docPath.substr(slash + 1);
    for (;;) {
        try {
            doc->save(out);
            break;
        } catch (const std::exception& e) {
            print(e.what());
            if (!win.askYesNo("出错了", "文件保存失败，以下是可能的原因及解决办法：\n1.文件：" + out +
                                            "已打开或正在使用中，请手动关闭该文件后重试。\n2.当前目录只读，请选择一个可读写的目录重新操作。\n是否重试？（Y/N）" +
                                            savedCauseLine(causeOf(e))))
                return;
        }
    }
    frame.finished();
    std::string report = "操作完成，已插入照片数：" + std::to_string(inserted) +
                         "\n未找到照片文件数：" + std::to_string(notFound);
    // Photos go to the markers by position: a count that differs is worth a
    // look before printing (more markers than names stopped the run above).
    if (markers != names.size())
        report += "\nWord文档中照片位置数与表1的行数不一致（" + std::to_string(markers) + " / " +
                  std::to_string(names.size()) + "），请核对照片是否错位。";
    win.showInfo("提示", report);
    openResult(platform::ProgramKind::WordProcessor, out);
}

}  // namespace tv
