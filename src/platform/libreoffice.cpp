#include "platform/libreoffice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/process.h"

namespace tv::platform {

namespace fs = std::filesystem;

namespace {

const unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A workbook the reader opens as .xls: a compound file, or a bare BIFF
// stream as Excel 2.1 to 4.0 wrote its worksheets (it starts with a BOF
// record: type 0x0009, 0x0209, 0x0409 or 0x0809).
bool legacyWorkbook(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char head[8] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    const std::streamsize got = f.gcount();
    if (got == 8 && std::memcmp(head, kOle2, 8) == 0) return true;
    return got >= 4 && head[0] == 0x09 &&
           (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08);
}

bool startsWith(const std::string& path, const void* magic, size_t n) {
    std::ifstream f(path, std::ios::binary);
    std::string head(n, '\0');
    if (!f.read(head.data(), std::streamsize(n))) return false;
    return std::memcmp(head.data(), magic, n) == 0;
}

// A private folder that removes itself.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tallyvine-convert-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

std::string fileUrl(const fs::path& p) {
    // Percent-encode what a URL cannot carry as it is.
    std::string out = "file://";
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) out += char(c);
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Copies src next to target and renames it over target, so that target is
// either the old file or the whole new one.
bool replaceAtomically(const fs::path& src, const fs::path& target, std::string& detail) {
    fs::path tmp = target;
    tmp += ".tallyvine-tmp";
    std::error_code ec;
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        detail = "复制转换结果失败：" + ec.message();
        return false;
    }
    int fd = ::open(tmp.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        detail = "替换目标文件失败：" + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::string findOffice() {
    std::string p = findProgram("soffice");
    return p.empty() ? findProgram("libreoffice") : p;
}

ConvertOutcome convertXlsToXlsx(const std::string& xlsPath, const std::string& target,
                                std::chrono::seconds limit) {
    ConvertOutcome out;
    std::string office = findOffice();
    if (office.empty()) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = "找不到 LibreOffice（soffice）";
        return out;
    }
    // LibreOffice happily "converts" a text file; only a real .xls goes in.
    if (!legacyWorkbook(xlsPath)) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = "不是 xls 工作簿";
        return out;
    }
    TempDir tmp;
    if (tmp.path.empty()) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = "无法创建临时文件夹";
        return out;
    }
    // The input goes in under a plain name: LibreOffice reads some characters
    // of a file name as options, and its output is named after the input.
    fs::path input = tmp.path / "in.xls";
    fs::path outDir = tmp.path / "out";
    std::error_code ec;
    fs::create_directory(outDir, ec);
    fs::copy_file(xlsPath, input, ec);
    if (ec) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = "无法读取文件：" + ec.message();
        return out;
    }
    RunResult run = runAndWait(office,
                               {"--headless", "--norestore", "--nolockcheck",
                                "-env:UserInstallation=" + fileUrl(tmp.path / "profile"),
                                "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                                outDir.string(), input.string()},
                               limit);
    if (!run.started) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = "LibreOffice 无法启动";
        return out;
    }
    if (run.timedOut) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = "LibreOffice 转换超时";
        return out;
    }
    // LibreOffice exits 0 also when it converted nothing: the output decides.
    fs::path result = outDir / "in.xlsx";
    static const char kZip[2] = {'P', 'K'};
    bool valid = fs::exists(result) && startsWith(result.string(), kZip, 2);
    if (valid) {
        try {
            auto made = formats::Workbook::open(result.string());
            // A bare BIFF stream holds one worksheet without a name: the
            // reader calls it Sheet1, LibreOffice after the file (Excel 2.1)
            // or by its own word for a sheet. The slot chose it by the
            // reader's name, so the new workbook takes that name.
            if (!startsWith(input.string(), kOle2, sizeof kOle2)) {
                const std::vector<std::string> names = formats::Workbook::open(input.string())->sheetNames();
                if (made->sheetNames() != names && made->sheetCount() == names.size()) {
                    auto book = formats::xlsx::WorkbookEditor::open(result.string());
                    for (size_t i = 0; i < names.size(); ++i) book->sheet(i).setTitle(names[i]);
                    book->save(result.string());
                }
            }
        } catch (const std::exception&) {
            valid = false;
        }
    }
    if (!valid) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = "LibreOffice 没有生成有效的 xlsx 文件";
        return out;
    }
    const bool targetExisted = fs::exists(fs::symlink_status(target, ec));
    if (!replaceAtomically(result, target, out.detail)) {
        out.status = targetExisted ? ConvertStatus::TargetLocked : ConvertStatus::SaveFailed;
        return out;
    }
    out.status = ConvertStatus::Ok;
    return out;
}

}  // namespace tv::platform
