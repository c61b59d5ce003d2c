/*
 * Turns the list of failed files into the text and details of an error box, moving the full list
 * into the details only when the text can't hold it.
 */
#include "export/failure_report.h"

#include <QStringList>

FailureReport save_failure_report(const std::vector<std::string>& failed_files,
                                  std::size_t listed) {
    QStringList entries;
    for (const std::string& entry : failed_files) entries << QString::fromStdString(entry);
    FailureReport report;
    report.text = "以下のファイルの保存に失敗しました:\n";
    if (failed_files.size() <= listed) {
        report.text += entries.join(", ");
        return report;
    }
    // With 12 failures and a limit of 10, the text ends in "…ほか 2 件" and the details hold all 12.
    report.text += entries.mid(0, static_cast<qsizetype>(listed)).join(", ") +
                   QString("\n…ほか %1 件").arg(failed_files.size() - listed);
    report.details = entries.join("\n");
    return report;
}
