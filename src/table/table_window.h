#pragma once
// The window of lirn-header-table: a folder's data files in one editable grid. Open folders and
// files (menu, command line, drops), sort, search, edit in place, undo, preview and save the
// changed files, open one file in lirn-header-project. Column order, widths, hidden columns and
// the check boxes are kept in the shared settings file's own section [table].

#include "table/table_seams.h"

#include <QAbstractItemModel>
#include <QMainWindow>

#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QTableView;

namespace lhp::table {

class HeaderTableModel;
class RowFilter;
class RowLoader;

// What the preview before saving lists: each changed field of each changed file, and one line
// for each changed file that will not be saved, with the reason.
std::vector<PreviewLine> previewLines(const HeaderTableModel& model);

class TableWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TableWindow(TablePlatform platform, QWidget* parent = nullptr);
    ~TableWindow() override;

    // Reads the data files of `paths` (folders and files) into the table, replacing what it
    // shows; asks first when there are unsaved edits. Returns false when the user cancelled.
    bool openPaths(std::vector<std::string> paths);

    HeaderTableModel& model() const { return *m_model; }
    RowFilter& filter() const { return *m_filter; }
    QTableView& view() const { return *m_view; }
    bool isLoading() const;

    // The edits of the selected cells, as the menu entries run them.
    void setSelectedCells(const QString& text);
    void fillDownSelection();
    void clearSelection();
    void enterUserDefaults();
    // "保存": preview, then write the changed files. Returns true when nothing is left unsaved.
    bool save();
    // Puts the backups of the selected rows' files back (rows with unsaved edits are left).
    void restoreSelection();
    // Writes the table's saved values as a catalogue; reads one as pending edits (one undo step).
    void exportCatalogue();
    void importCatalogue();
    // Opens the current row's file in lirn-header-project.
    void openCurrentInProject();

    // Every selected cell of the view, as indexes of the model (not of the filter).
    QModelIndexList selectedCells() const;

signals:
    // A load ended; the rows are all in the model.
    void loadFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    QAction* addAction(QMenu* menu, const QString& text, const QKeySequence& shortcut,
                       void (TableWindow::*handler)());
    void chooseFolder();
    void chooseFiles();
    void updateSearch();
    void commitCell(const QModelIndex& proxyIndex, const QString& text,
                    const std::optional<std::string>& picked);
    std::vector<std::string> listFor(header::Field field) const;
    std::vector<int> selectedRows() const;
    // Asks what to do with unsaved edits; true when the caller may go on.
    bool settleUnsaved();
    void readSettings();
    void writeSettings();

    TablePlatform m_platform;
    HeaderTableModel* m_model;
    RowFilter* m_filter;
    RowLoader* m_loader;
    QTableView* m_view = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_searchColumn = nullptr;
    QCheckBox* m_findingsOnly = nullptr;
    QCheckBox* m_recursive = nullptr;
    QCheckBox* m_backup = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counts = nullptr;
    QAction* m_saveAction = nullptr;
    std::vector<QAction*> m_columnActions;
    std::vector<std::string> m_midiDevices; // the profile's device, then the system's
    QString m_shownPath;                    // the first path opened, in the caption
};

} // namespace lhp::table
