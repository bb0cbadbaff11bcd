// A program the shell starts for a file type registered to it by the opener
// tests: writes the arguments it was given to the log named first, one a
// line, and "end".
//
//   opened_stand_in LOG ARGUMENT...
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

#include "standins/wide_text.h"

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) return 2;
    {
        std::ofstream log(argv[1], std::ios::binary | std::ios::app);
        for (int i = 2; i < argc; ++i) log << tv::test::utf8(argv[i]) << "\n";
        log << "end\n";
    }
    LocalFree(argv);
    return 0;
}
