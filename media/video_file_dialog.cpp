#include "media/video_file_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

bool names_one_regular_file(const QStringList& paths) {
    return paths.size() == 1 && QFileInfo(paths.front()).isFile();
}

// Qt enables Open only for names that its list shows, so a file that the selected filter hides
// cannot be opened by typing its name. Whenever the dialog has just judged the Open button (after
// the typed text or the selection changed; Qt's own slots were connected first and so run
// first), it is enabled as well when the dialog's choice is one existing regular file. Qt's accept
// takes such a file as it is.
void let_typed_files_open(QFileDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    auto* file_name = dialog.findChild<QLineEdit*>("fileNameEdit");
    auto* list = dialog.findChild<QListView*>("listView");
    QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!open || !file_name || !list) return;

    const auto enable_for_a_file = [&dialog, open] {
        if (!open->isEnabled() && names_one_regular_file(dialog.selectedFiles())) {
            open->setEnabled(true);
        }
    };
    QObject::connect(file_name, &QLineEdit::textChanged, open, enable_for_a_file);
    QItemSelectionModel* selection = list->selectionModel();
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, open, enable_for_a_file);
    QObject::connect(selection, &QItemSelectionModel::currentChanged, open, enable_for_a_file);
}

}  // namespace

QString ask_for_video_file(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent);
    // Set before anything else: Qt reads it when it builds the dialog's widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle("動画ファイルを選択");
    dialog.setNameFilters({"MP4 ファイル (*.mp4)", "すべてのファイル (*)"});
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(folder);
    let_typed_files_open(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

QString dialog_start_folder(const std::optional<std::filesystem::path>& video) {
    if (video) {
        const std::filesystem::path folder = video->parent_path();
        std::error_code error;
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            return QString::fromStdString(folder.string());
        }
    }
    return QDir::homePath();
}
