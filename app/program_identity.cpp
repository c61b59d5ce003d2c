#include "app/program_identity.h"

#include <QApplication>
#include <QIcon>

void set_program_identity(QApplication& application) {
    application.setApplicationName("zelvoro");
    application.setApplicationVersion(ZELVORO_VERSION);
    application.setDesktopFileName("zelvoro");
    // Each size rendered from the drawing rather than scaled from one picture, so that it stays
    // sharp in a task bar as in a switcher; built into the program, so that the window shows it
    // when run from the build folder too.
    QIcon icon;
    for (const int size : {48, 128, 256}) {
        icon.addFile(QString(":/icons/%1x%1/zelvoro.png").arg(size), QSize(size, size));
    }
    application.setWindowIcon(icon);
}
