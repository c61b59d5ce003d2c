#include <QApplication>

#include <csignal>

#include "app/app.h"

int main(int argc, char* argv[]) {
    // A write past a file-size limit must fail with an error the save can report, not end the
    // program with the user's unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    App app;
    app.show();
    return application.exec();
}
