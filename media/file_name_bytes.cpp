#include "media/file_name_bytes.h"

#include <QUrl>

std::optional<std::filesystem::path> local_path_of_url(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // As the toolkit names a file on another host: the form SMB networks use.
    if (!url.host().isEmpty()) bytes.prepend("//" + url.host().toUtf8());
    return std::filesystem::path(bytes.toStdString());
}
