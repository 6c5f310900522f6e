/*
 * Handles the two command-line options that are answered before Qt starts, and loads Qt's Japanese
 * translation once the application object exists.
 */
#include "ui/program_start.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace lhp::ui {

std::optional<int> answerInformationOption(int argc, char* argv[], const char* program,
                                           const char* usage) {
    // Only argv[1] is looked at, so "prog --help extra" still prints the usage.
    if (argc < 2) {
        return std::nullopt;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, stdout);
        // A failed flush, such as on a closed or full standard output, becomes exit status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, LHP_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

void installQtJapanese(QCoreApplication& app) {
    // Parented to app, so it is deleted with app. It stays a child of app even when loading fails
    // and it is never installed.
    auto* qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts);
    }
}

} // namespace lhp::ui
