/*
 * Reads the prompt program's command line, shows the one window it asks for and turns the user's
 * choice into an exit code. RunPromptCommand picks a helper by the command word and the argument
 * count; the helper has its window built by one of the two Make functions and blocks in exec until
 * the user closes it. A chosen file name also goes to standard output behind a marker, where
 * ParseChosenPath in the main program looks for it.
 */
#include "app/crash/prompt_dialogs.h"

#include <cstdio>
#include <cstring>

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include "app/crash/prompt_process.h"

namespace {

int AskQuestion(const QString& caption, const QString& text)
{
    const std::unique_ptr<QMessageBox> box = MakeEmergencyBox(true, caption, text);
    // Closing the box without pressing a button gives No as well, since No is the box's escape
    // button.
    return box->exec() == QMessageBox::Yes ? kPromptExitYes : kPromptExitNo;
}

int ShowInformation(const QString& caption, const QString& text)
{
    const std::unique_ptr<QMessageBox> box = MakeEmergencyBox(false, caption, text);
    box->exec();
    return kPromptExitOk;
}

int ChooseName(const QString& initialName)
{
    const std::unique_ptr<QFileDialog> dialog = MakeEmergencySaveDialog(initialName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return kPromptExitNo;
    // UTF-8, because the main program decodes the output with FromUtf8.
    const QByteArray name = dialog->selectedFiles().first().toUtf8();
    std::printf("%s%s\n", kPromptPathMarker, name.constData());
    std::fflush(stdout);
    return kPromptExitYes;
}

} // namespace

std::unique_ptr<QMessageBox> MakeEmergencyBox(bool question, const QString& caption, const QString& text)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(caption);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setText(shown);
    box->setWindowModality(Qt::ApplicationModal);
    if (question) {
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
    } else {
        box->setIcon(QMessageBox::Information);
        box->setStandardButtons(QMessageBox::Ok);
    }
    // Set last: the box sets its own window flags while it is being filled.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

std::unique_ptr<QFileDialog> MakeEmergencySaveDialog(const QString& initialName)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setNameFilters({QStringLiteral("Lumivor files (*.lumivor)"), QStringLiteral("All (*.*)")});
    dialog->selectNameFilter(QStringLiteral("Lumivor files (*.lumivor)"));
    // Without a proposed name the dialog opens with its name field as Qt leaves it.
    if (!initialName.isEmpty())
        dialog->selectFile(initialName);
    return dialog;
}

int RunPromptCommand(int argc, char** argv)
{
    // argc counts the program name too: "question", a caption and a text make 4, and an empty
    // caption still counts. With the text left out argc is 3, no branch matches, and the usage
    // exit code results, which Ask reads as No.
    if (argc == 4 && std::strcmp(argv[1], "question") == 0)
        return AskQuestion(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "information") == 0)
        return ShowInformation(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "save-as") == 0)
        return ChooseName(QString::fromUtf8(argv[2]));
    std::fprintf(stderr, "usage: %s question|information <caption> <text> | save-as <name>\n",
                 argc > 0 ? argv[0] : kPromptProgramName);
    return kPromptExitUsage;
}
