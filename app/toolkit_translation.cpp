#include "app/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool install_toolkit_japanese(QCoreApplication& application) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    // The application owns the translator for the rest of the run.
    translator->setParent(&application);
    return QCoreApplication::installTranslator(translator.release());
}
