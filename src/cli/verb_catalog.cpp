// catalog: one row per data file with its path and its sixteen fields, sorted by path.

#include "batch/catalogue.h"
#include "batch/header_file.h"
#include "batch/rewrite_run.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/verbs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace lhp::cli {

namespace {

struct CatalogOptions {
    bool json = false;
    bool recursive = false;
    bool quiet = false;
    std::string encoding;
    std::vector<std::string> paths;
};

bool isDataFileName(std::string_view name) {
    if (name.size() < 4)
        return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".lir" || extension == ".txt";
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// The data files of folders and the files named directly. A path that cannot be read is
// reported to `failures`.
class Collector {
public:
    Collector(bool recursive, std::vector<std::string>& failures)
        : m_recursive(recursive), m_failures(failures) {}

    void add(const std::string& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            fail(path, errno);
            return;
        }
        if (S_ISDIR(status.st_mode))
            addFolder(path);
        else
            paths.push_back(path); // named directly: taken whatever its name
    }

    std::vector<std::string> paths;

private:
    void addFolder(const std::string& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            fail(folder, errno);
            return;
        }
        std::vector<std::string> subfolders;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            // Only an entry whose kind the folder does not tell, or a link (followed to a file,
            // never into a folder, so a link loop cannot trap the walk), costs a stat.
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat status {};
                const std::string path = joinPath(folder, name);
                if (::stat(path.c_str(), &status) != 0)
                    continue;
                type = S_ISREG(status.st_mode)                              ? DT_REG
                       : S_ISDIR(status.st_mode) && entry->d_type != DT_LNK ? DT_DIR
                                                                            : DT_UNKNOWN;
            }
            if (type == DT_REG && isDataFileName(name))
                paths.push_back(joinPath(folder, name));
            else if (type == DT_DIR && m_recursive)
                subfolders.push_back(joinPath(folder, name));
        }
        ::closedir(dir);
        for (const std::string& subfolder : subfolders)
            addFolder(subfolder);
    }

    void fail(const std::string& path, int error) {
        m_failures.push_back(
            batch::describe(files::FileError{files::Failure::CannotOpen, path, error, {}}));
    }

    bool m_recursive;
    std::vector<std::string>& m_failures;
};

int runCatalog(const CatalogOptions& options) {
    const auto chosen = chosenEncoding("catalog", options.encoding);
    if (!chosen)
        return chosen.error();
    const batch::CatalogueEncoding encoding = chosen->value_or(batch::CatalogueEncoding::Utf8);
    if (options.json && encoding != batch::CatalogueEncoding::Utf8)
        return reportUsage(_("catalog: --json is always UTF-8 (no --encoding)"));

    std::vector<std::string> failures;
    Collector collector(options.recursive, failures);
    for (const std::string& operand : options.paths)
        collector.add(operand);
    std::vector<std::string>& paths = collector.paths;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    // The run keeps the list of failures and prints it at the end.
    TerminalEvents events(paths.size(), !options.quiet);
    batch::RewriteRun run({}, paths.size() + failures.size(), events);
    for (const std::string& message : failures)
        run.addFailure(message);

    batch::CatalogueWriter writer(options.json, encoding, writeOut);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        events.starting(i, batch::shownPath(path));
        const auto values = batch::loadHeader(path, [&events](const std::string& message) { events.warned(message); });
        if (!values) {
            run.addFailure(batch::describe(values.error()));
            continue;
        }
        writer.add(path, *values);
    }
    events.clear();
    writer.flush();
    return reportSummary(run.finish());
}

} // namespace

Verb addCatalogVerb(CLI::App& app, const GlobalOptions&) {
    auto options = std::make_shared<CatalogOptions>();
    CLI::App* command = app.add_subcommand(
        "catalog",
        _("One row per data file (*.lir, *.txt; a folder lists its files) with its sixteen "
          "fields: CSV in UTF-8 with a byte-order mark, or in code page 932. Paths are written "
          "as given."));
    addFlag(*command, "--json", options->json, _("JSON Lines as read --json"));
    addFlag(*command, "--recursive", options->recursive, _("walk folders inside folders too"));
    addEncodingOption(*command, options->encoding);
    addFlag(*command, "--quiet", options->quiet, _("no progress bar"));
    addOperands(*command, "PATH", options->paths, _("data files and folders"));
    addExamples(*command, {{"lirn-header catalog --recursive songs > songs.csv",
                            N_("a spreadsheet of every song under the folder songs")},
                           {"lirn-header catalog --json songs | jq -r .fields.Title",
                            N_("the titles of the songs, one a line")}});
    return {command, [options] { return runCatalog(*options); }};
}

} // namespace lhp::cli
