#include "platform/libreoffice.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/excel_automation.h"
#include "platform/files/replacing_file.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/files/file_system.h"
#include "platform/process.h"

namespace tv::platform {

namespace fs = std::filesystem;

namespace {

const unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A workbook the reader opens as .xls: a compound file, or a bare BIFF
// stream as Excel 2.1 to 4.0 wrote its worksheets (it starts with a BOF
// record: type 0x0009, 0x0209, 0x0409 or 0x0809).
bool legacyWorkbook(const std::string& path) {
    std::ifstream f(fsPath(path), std::ios::binary);
    unsigned char head[8] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    const std::streamsize got = f.gcount();
    if (got == 8 && std::memcmp(head, kOle2, 8) == 0) return true;
    return got >= 4 && head[0] == 0x09 &&
           (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08);
}

bool startsWith(const std::string& path, const void* magic, size_t n) {
    std::ifstream f(fsPath(path), std::ios::binary);
    std::string head(n, '\0');
    if (!f.read(head.data(), std::streamsize(n))) return false;
    return std::memcmp(head.data(), magic, n) == 0;
}

// A private folder that removes itself.
struct TempDir {
    fs::path path;
    TempDir() : path(makeTempFolder("tallyvine-convert-")) {}
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Copies src next to target and renames it over target, so that target is
// either the old file or the whole new one.
#ifdef _WIN32
bool replaceAtomically(const fs::path& src, const fs::path& target, std::string& detail) {
    std::ifstream in(src, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        detail = "复制转换结果失败";
        return false;
    }
    try {
        ReplacingFile file(pathText(target));
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const FileError& e) {
        detail = std::string("替换目标文件失败：") + e.what();
        return false;
    }
    return true;
}
#else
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

#endif

#ifdef _WIN32
// LibreOffice's program: where its installer registers it (App Paths), else
// in the usual folders.
std::string registeredOffice() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t buf[MAX_PATH * 2];
        DWORD size = sizeof buf;
        if (RegGetValueW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\soffice.exe",
                         nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) {
            std::string p = findProgram(pathText(fs::path(buf)));
            if (!p.empty()) return p;
        }
    }
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const wchar_t* folder = _wgetenv(variable);
        if (!folder) continue;
        std::string p = findProgram(
            pathText(fs::path(folder) / L"LibreOffice" / L"program" / L"soffice.exe"));
        if (!p.empty()) return p;
    }
    return "";
}
#endif

}  // namespace

std::string fileUrl(const fs::path& p) {
    // Percent-encode what a URL cannot carry as it is.
#ifdef _WIN32
    std::string out = "file:///";  // before the drive letter
    const char* plain = "/-_.~:";
#else
    std::string out = "file://";
    const char* plain = "/-_.~";
#endif
    for (unsigned char c : pathText(p)) {
        if (std::isalnum(c) || std::strchr(plain, c)) out += char(c);
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string findOffice() {
#ifdef _WIN32
    std::string r = registeredOffice();
    if (!r.empty()) return r;
#endif
    std::string p = findProgram("soffice");
    return p.empty() ? findProgram("libreoffice") : p;
}

ConvertOutcome convertXlsToXlsx(const std::string& xlsPath, const std::string& target,
                                std::chrono::seconds limit) {
    ConvertOutcome out;
    std::string office = findOffice();
#ifdef _WIN32
    // Excel (or WPS) first, as the user has it; LibreOffice where neither is.
    const bool withExcel = true;
#else
    const bool withExcel = false;
#endif
    if (office.empty() && !withExcel) {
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
    fs::copy_file(fsPath(xlsPath), input, ec);
    if (ec) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = "无法读取文件：" + ec.message();
        return out;
    }
    fs::path result = outDir / "in.xlsx";
    std::string converter = "LibreOffice";
#ifdef _WIN32
    std::string excelDetail;
    std::string spreadsheetProgram;
    const ExcelOutcome excel =
        convertWithExcel(pathText(input), pathText(result), excelDetail, spreadsheetProgram, limit);
    if (excel == ExcelOutcome::TimedOut) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = excelDetail;
        return out;
    }
    if (excel == ExcelOutcome::Failed) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = excelDetail;
        return out;
    }
    if (excel == ExcelOutcome::Absent && office.empty()) {
        out.status = ConvertStatus::OfficeMissing;
        out.detail = excelDetail + "；找不到 LibreOffice（soffice）";
        return out;
    }
    if (excel == ExcelOutcome::Converted) converter = spreadsheetProgram;
    if (excel == ExcelOutcome::Absent) {
#endif
    RunResult run = runAndWait(office,
                               {"--headless", "--norestore", "--nolockcheck",
                                "-env:UserInstallation=" + fileUrl(tmp.path / "profile"),
                                "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                                pathText(outDir), pathText(input)},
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
#ifdef _WIN32
    }
#endif
    // LibreOffice exits 0 also when it converted nothing, and Excel may save
    // what it was given as it was: the output decides.
    static const char kZip[2] = {'P', 'K'};
    bool valid = fs::exists(result) && startsWith(pathText(result), kZip, 2);
    if (valid) {
        try {
            auto made = formats::Workbook::open(pathText(result));
            // A bare BIFF stream holds one worksheet without a name: the
            // reader calls it Sheet1, LibreOffice after the file (Excel 2.1)
            // or by its own word for a sheet. The slot chose it by the
            // reader's name, so the new workbook takes that name.
            if (!startsWith(pathText(input), kOle2, sizeof kOle2)) {
                const std::vector<std::string> names = formats::Workbook::open(pathText(input))->sheetNames();
                if (made->sheetNames() != names && made->sheetCount() == names.size()) {
                    auto book = formats::xlsx::WorkbookEditor::open(pathText(result));
                    for (size_t i = 0; i < names.size(); ++i) book->sheet(i).setTitle(names[i]);
                    book->save(pathText(result));
                }
            }
        } catch (const std::exception&) {
            valid = false;
        }
    }
    if (!valid) {
        out.status = ConvertStatus::InputUnreadable;
        out.detail = converter + " 没有生成有效的 xlsx 文件";
        return out;
    }
    const bool targetExisted = fs::exists(fs::symlink_status(fsPath(target), ec));
    if (!replaceAtomically(result, fsPath(target), out.detail)) {
        out.status = targetExisted ? ConvertStatus::TargetLocked : ConvertStatus::SaveFailed;
        return out;
    }
    out.status = ConvertStatus::Ok;
    return out;
}

}  // namespace tv::platform
