#pragma once
// Fakes for the platform seams and a temporary folder for the settings file and data files.

#include "ui/seams.h"

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace lhp::ui::test {

// Answers with the queued names, then cancels; remembers the names it was started with.
class FakeChooser : public FileChooser {
public:
    std::optional<std::string> choose(QWidget*, const std::string& startName) override {
        startNames.push_back(startName);
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> startNames;
};

class FakeReporter : public ErrorReporter {
public:
    void showError(QWidget*, const QString& message) override { messages.append(message); }
    QStringList messages;
};

class FakeMidi : public MidiDeviceList {
public:
    std::vector<std::string> outputDevices() override { return devices; }
    std::vector<std::string> devices;
};

// One test's world: the fakes, a settings file path and a folder for data files.
struct Harness {
    Harness()
        : openChooser(std::make_shared<FakeChooser>()),
          saveChooser(std::make_shared<FakeChooser>()), errors(std::make_shared<FakeReporter>()),
          midi(std::make_shared<FakeMidi>()) {
        midi->devices = {"Midi Through Port-0", "TiMidity port 0"};
        settingsFile = path("lirn-header-project.ini");
    }

    Platform platform() {
        return Platform{openChooser, saveChooser, errors, midi, [this] { return settingsFile; }};
    }

    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = path(name);
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }
    static std::string read(const std::string& fullPath) {
        std::ifstream in(fullPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& fullPath) {
        struct stat info {};
        return ::stat(fullPath.c_str(), &info) == 0;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeChooser> openChooser;
    std::shared_ptr<FakeChooser> saveChooser;
    std::shared_ptr<FakeReporter> errors;
    std::shared_ptr<FakeMidi> midi;
    std::string settingsFile;
};

// A child widget or object by its object name, or nullptr.
template <class T> T* child(const QObject* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

inline QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// The bytes each entry of a drop-down list carries.
inline QList<QByteArray> listBytes(const QComboBox* combo) {
    QList<QByteArray> entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries.append(combo->itemData(i, Qt::UserRole).toByteArray());
    }
    return entries;
}

// Types `text` at the cursor, one key press per character (a character outside the BMP too).
inline void typeText(QLineEdit* edit, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                            Qt::NoModifier);
    }
}

} // namespace lhp::ui::test
