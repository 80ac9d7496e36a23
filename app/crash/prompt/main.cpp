// The prompt program: shows one emergency box or the emergency Save As
// dialog for the main program and answers through its exit code and standard
// output (see app/crash/prompt_process.h). Qt's own messages are dropped so
// that the standard output carries the answer only. The program ends with
// the thread that started it, so no box outlives a main program that ended
// (the fatal path ends it while a hang's box may still be open).
#include <QApplication>

#include <csignal>

#include <sys/prctl.h>

#include "app/crash/prompt_dialogs.h"

namespace {

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    qInstallMessageHandler(DropMessage);
    QApplication application(argc, argv);
    return RunPromptCommand(argc, argv);
}
