#pragma once
// A small folder of data files made by each test, and fakes for the table window's dialogs.

#include "table/core_table_store.h"
#include "table/header_table_model.h"
#include "table/table_seams.h"
#include "ui/seams.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lhp::table::test {

// The fixture's files. Japanese in code page 932: 月光 8C8E 8CF5, ポップス 837C 8362 8376 8358.
inline const std::string aLir =
    ";*Title\"\x8c\x8e\x8c\xf5\"\r\n;*Composer\"Yamada\"\r\nT120 cde\r\n";
// 0x80 is no code page 932 character: it must show as U+FFFD and stay 0x80.
inline const std::string bTxt =
    ";*Title\"A\x80Z\"\r\n;*Genre\"\x83\x7c\x83\x62\x83\x76\x83\x58\"\r\nmusic\r\n";
inline const std::string cLir = "T120 o4 cdefg\r\n"; // no header
// UTF-8 (月) after a byte-order mark: not code page 932, so read-only.
inline const std::string bomTxt = "\xef\xbb\xbf;*Title\"\xe6\x9c\x88\"\r\n";
inline const std::string dupLir = ";*Title\"One\"\r\n;*Title\"Two\"\r\n"; // a repeated field

class Fixture {
public:
    Fixture() {
        write("a.lir", aLir);
        write("b.txt", bTxt);
        write("C.LIR", cLir);
        write("bom.txt", bomTxt);
        write("dup.lir", dupLir);
        write("notes.md", ";*Title\"not a data file\"\r\n");
        std::filesystem::create_directory(path("sub"));
        write("sub/d.lir", ";*Title\"Deep\"\r\n");
    }

    // QTemporaryDir cannot remove a name that is not UTF-8.
    ~Fixture() { std::filesystem::remove_all(folder()); }

    std::string folder() const { return dir.path().toStdString(); }
    std::string path(const std::string& name) const { return folder() + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = path(name);
        std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
        return full;
    }
    static std::string read(const std::string& fullPath) {
        std::ifstream in(fullPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file's bytes, by name relative to the folder.
    std::vector<std::pair<std::string, std::string>> snapshot() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder())) {
            if (entry.is_regular_file()) {
                files.emplace_back(std::filesystem::relative(entry.path(), folder()).string(),
                                   read(entry.path().string()));
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    QTemporaryDir dir;
};

// The model filled synchronously, as the loader fills it.
inline void fill(HeaderTableModel& model, TableStore& store, const std::string& folder,
                 bool recursive = false) {
    std::vector<std::string> failures;
    std::vector<TableRow> rows;
    for (const std::string& file : store.listDataFiles({folder}, recursive, failures)) {
        rows.push_back(store.readRow(file));
    }
    model.appendRows(std::move(rows));
}

// The row of the file called `name`, or -1.
inline int rowOf(const HeaderTableModel& model, const std::string& name) {
    for (int row = 0; row < model.rowCount(); ++row) {
        const std::string& path = model.row(row).path;
        if (path.size() >= name.size() + 1 && path.ends_with("/" + name)) {
            return row;
        }
    }
    return -1;
}

class FakeDialogs : public TableDialogs {
public:
    std::optional<std::string> chooseFolder(QWidget*) override { return folder; }
    std::vector<std::string> chooseFiles(QWidget*) override { return files; }
    bool confirmSave(QWidget*, const std::vector<PreviewLine>& lines) override {
        previews.push_back(lines);
        return confirm;
    }
    std::optional<CatalogueChoice> chooseExport(QWidget*) override { return exportTo; }
    std::optional<CatalogueChoice> chooseImport(QWidget*) override { return importFrom; }
    UnsavedAnswer askUnsaved(QWidget*) override {
        ++unsavedQuestions;
        return unsavedAnswer;
    }

    std::optional<std::string> folder;
    std::vector<std::string> files;
    std::optional<CatalogueChoice> exportTo;
    std::optional<CatalogueChoice> importFrom;
    bool confirm = true;
    std::vector<std::vector<PreviewLine>> previews;
    UnsavedAnswer unsavedAnswer = UnsavedAnswer::Cancel;
    int unsavedQuestions = 0;
};

class FakeReporter : public ui::ErrorReporter {
public:
    void showError(QWidget*, const QString& message) override { messages.append(message); }
    QStringList messages;
};

class FakeMidi : public ui::MidiDeviceList {
public:
    std::vector<std::string> outputDevices() override { return {"Midi Through Port-0"}; }
};

// One window's world: the real store over the fixture, fake dialogs, a settings file in the
// fixture's folder (outside the data files' names).
struct Harness {
    Harness() {
        settingsFile = fixture.path("lirn-header-project.ini");
        dialogs = std::make_shared<FakeDialogs>();
        errors = std::make_shared<FakeReporter>();
    }
    TablePlatform platform() {
        TablePlatform p;
        p.store = std::make_shared<CoreTableStore>();
        p.dialogs = dialogs;
        p.errors = errors;
        p.midiDevices = std::make_shared<FakeMidi>();
        p.settingsPath = [this] { return settingsFile; };
        p.openInProject = [this](QWidget*, const std::string& path) {
            opened.push_back(path);
            return true;
        };
        return p;
    }

    Fixture fixture;
    std::string settingsFile;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<FakeReporter> errors;
    std::vector<std::string> opened;
};

inline QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace lhp::table::test
