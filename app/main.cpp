#include <QApplication>

#include <csignal>

#include "app/app.h"
#include "app/memory_release.h"
#include "app/toolkit_translation.h"

int main(int argc, char* argv[]) {
    // A write past a file-size limit must fail with an error the save can report, not end the
    // program with the user's unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    share_one_heap();
    QApplication application(argc, argv);
    install_toolkit_japanese(application);
    App app;
    app.show();
    return application.exec();
}
