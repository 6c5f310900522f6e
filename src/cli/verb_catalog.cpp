// catalog: one row per data file with its path and its sixteen fields, sorted by path.

#include "cli/catalogue.h"
#include "cli/common.h"
#include "cli/csv.h"
#include "cli/progress.h"
#include "cli/update.h"
#include "cli/verbs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace lhp::cli {

namespace {

// Output goes out in pieces of about this size.
constexpr std::size_t outputChunk = 1 << 20;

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
            files::FileError{files::Failure::CannotOpen, path, error, {}}.messageWithReason());
    }

    bool m_recursive;
    std::vector<std::string>& m_failures;
};

// The path as a JSON string. Bytes that are not UTF-8 (a name in code page 932) travel as the
// escapes \udc80..\udcff, so that `apply` finds the file again.
std::string jsonPath(const std::string& path) {
    const std::string shown = sanitizeUtf8(path);
    if (shown == path)
        return jsonString(path);
    std::string out = "\"";
    const QString units = argFromBytes(path);
    std::string run;
    const auto flush = [&] {
        const std::string quoted = jsonString(run);
        out.append(quoted, 1, quoted.size() - 2);
        run.clear();
    };
    for (const QChar unit : units) {
        if (text::isEscape(unit.unicode())) {
            flush();
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\udc";
            out += hex[(unit.unicode() >> 4) & 0xF];
            out += hex[unit.unicode() & 0xF];
        } else {
            run += bytesFromArg(QString(unit));
        }
    }
    flush();
    return out + "\"";
}

class RowWriter {
public:
    RowWriter(bool json, CatalogueEncoding encoding) : m_json(json), m_encoding(encoding) {
        m_out.reserve(outputChunk + 64 * 1024);
        if (m_json)
            return;
        if (m_encoding == CatalogueEncoding::Utf8)
            m_out += utf8Bom;
        m_out += fileColumn;
        for (const header::FieldInfo& info : header::fieldTable()) {
            m_out += ',';
            m_out += info.name;
        }
        m_out += csv::rowEnd;
    }

    void add(const std::string& path, const header::FieldValues& values) {
        if (m_json)
            addJson(path, values);
        else
            addCsv(path, values);
        if (m_out.size() >= outputChunk)
            flush();
    }

    void flush() {
        writeOut(m_out);
        m_out.clear();
    }

private:
    void addJson(const std::string& path, const header::FieldValues& values) {
        // headerJson shows the path for people; the catalogue needs it exact.
        std::string line = headerJson(sanitizeUtf8(path), values);
        const std::string shownStart = "{\"file\": " + jsonString(sanitizeUtf8(path));
        if (line.compare(0, shownStart.size(), shownStart) == 0)
            line.replace(0, shownStart.size(), "{\"file\": " + jsonPath(path));
        m_out += line;
        m_out += '\n';
    }

    void addCsv(const std::string& path, const header::FieldValues& values) {
        if (m_encoding == CatalogueEncoding::Utf8) {
            csv::appendCell(m_out, path); // the bytes of the path, so that `apply` finds it
            for (const std::string& value : values) {
                m_out += ',';
                csv::appendCell(m_out, text::toDisplayUtf8(value));
            }
        } else {
            // A path that is not UTF-8 text code page 932 can hold goes as its bytes.
            const auto encoded = text::encodeUtf8(path);
            csv::appendCell(m_out, encoded ? *encoded : path);
            for (const std::string& value : values) {
                m_out += ',';
                csv::appendCell(m_out, value);
            }
        }
        m_out += csv::rowEnd;
    }

    bool m_json;
    CatalogueEncoding m_encoding;
    std::string m_out;
};

} // namespace

int runCatalog(const QStringList& args, const GlobalOptions&) {
    const auto parsed = parseArgs("catalog", args,
                                  {{"--json"}, {"--recursive"}, {"--encoding", true}, {"--quiet"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (parsed->operands.isEmpty())
        return reportUsage({"catalog: no PATH given (see lirn-header --help)"});
    const bool json = parsed->has("--json");
    CatalogueEncoding encoding = CatalogueEncoding::Utf8;
    if (const QStringList names = parsed->values("--encoding"); !names.isEmpty()) {
        const auto chosen = parseCatalogueEncoding(names.back());
        if (!chosen)
            return reportUsage({"catalog: " + chosen.error().message});
        encoding = *chosen;
    }
    if (json && encoding != CatalogueEncoding::Utf8)
        return reportUsage({"catalog: --json is always UTF-8 (no --encoding)"});

    std::vector<std::string> failures;
    Collector collector(parsed->has("--recursive"), failures);
    for (const QString& operand : parsed->operands)
        collector.add(bytesFromArg(operand));
    std::vector<std::string>& paths = collector.paths;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    // The run keeps the list of failures and prints it at the end.
    UpdateOptions runOptions;
    runOptions.quiet = true;
    UpdateRun run(runOptions, paths.size() + failures.size());
    for (const std::string& message : failures)
        run.addFailure(message);

    RowWriter writer(json, encoding);
    {
        Progress progress(paths.size(), !parsed->has("--quiet"));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            progress.update(i, sanitizeUtf8(path));
            const auto values = loadFileHeader(path, header::smallFileBuffer);
            if (!values) {
                progress.clear();
                run.addFailure(values.error().messageWithReason());
                continue;
            }
            writer.add(path, *values);
        }
    }
    writer.flush();
    return run.finish();
}

} // namespace lhp::cli
