/*
 * Asks the user for a file to save, through a Qt save dialog or a hook that replaces it, and
 * returns it as a FolderItem with an absolute path. The folder of each file chosen is remembered
 * for the run and becomes the dialog's starting folder next time.
 */
#include "framework/dialogs.h"

#include "framework/application.h"
#include "framework/files.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace fw {
namespace {

SaveDialogHook& saveHook()
{
    static SaveDialogHook hook;
    return hook;
}

// The folder of the last file saved in this run; the home folder at first.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

QString runSaveDialog(const QString& fileType, const QString& defaultName)
{
    // The dialog belongs to whatever dialogOwner names; cancelling returns an empty string.
    QFileDialog dialog(dialogOwner(), QStringLiteral("Save"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The file type has no extension of its own: any name will do.
    dialog.setNameFilter(QStringLiteral("%1 (*)").arg(fileType.isEmpty() ? QStringLiteral("All files") : fileType));
    // A remembered folder that no longer exists falls back to the home folder.
    const QString folder = lastFolder().isEmpty() || !QFileInfo(lastFolder()).isDir() ? QDir::homePath() : lastFolder();
    dialog.setDirectory(folder);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::shared_ptr<FolderItem> GetSaveFolderItem(const QString& fileType, const QString& defaultName)
{
    const QString path = saveHook() ? saveHook()(fileType, defaultName) : runSaveDialog(fileType, defaultName);
    // An empty path, from the dialog or the hook, means cancelled and gives nullptr.
    if (path.isEmpty())
        return nullptr;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    lastFolder() = QFileInfo(absolute).absolutePath();
    return std::make_shared<FolderItem>(absolute);
}

// The previous hook is returned so a test can put it back; an empty hook brings back the real
// dialog.
SaveDialogHook setSaveDialogHook(SaveDialogHook hook)
{
    SaveDialogHook old = std::move(saveHook());
    saveHook() = std::move(hook);
    return old;
}

} // namespace fw
