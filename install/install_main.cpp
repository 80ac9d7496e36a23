// The installer program: associates ".lumivor" documents with the program in
// its own folder and leaves a launcher in the folder above (see
// install/installer.h). It takes no arguments. It prints what it did on
// standard output, a line each: what it associated with which program and
// where the files lie; each failure is one line on standard error, and the
// exit status is then 1. The update tools it starts finish after it has ended.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "install/desktop_entries.h"
#include "install/installer.h"
#include "platform/process.h"
#include "platform/program_folder.h"

int main()
{
    // The scripts are written in the user's character set.
    std::setlocale(LC_ALL, "");

    CInstallSettings settings;
    settings.ownFolder = ProgramFolder();
    settings.dataHome = DataHomeFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    settings.startTool = [](const std::vector<CString>& argv) { return StartDetached(argv, true); };

    std::vector<std::string> done;
    const std::vector<std::string> failures = RunInstall(settings, &done);
    for (const std::string& line : done)
        std::printf("install: %s\n", line.c_str());
    for (const std::string& failure : failures)
        std::fprintf(stderr, "install: %s\n", failure.c_str());
    return failures.empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}
