#pragma once
// Reads the rows of folders and files in a worker thread and hands them to the model in
// batches, so the window answers at once and rows appear as they are read. A new load, or the
// loader's end, stops the one running; its late batches are dropped.

#include "table/table_store.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QThread;

namespace lhp::table {

class HeaderTableModel;

class RowLoader : public QObject {
    Q_OBJECT
public:
    // Rows are handed over at least every this many rows, or this many milliseconds.
    static constexpr std::size_t batchRows = 256;
    static constexpr int batchMilliseconds = 50;

    RowLoader(std::shared_ptr<TableStore> store, HeaderTableModel& model,
              QObject* parent = nullptr);
    ~RowLoader() override;

    // Empties the model and reads the data files of `paths` (folders and files) into it.
    void load(std::vector<std::string> paths, bool recursive);
    // Stops the running load and waits for the worker; the rows read so far stay.
    void stop();
    bool isLoading() const { return m_thread != nullptr; }

signals:
    // The number of files to read is known.
    void listed(int total);
    void progress(int read, int total);
    // The load ended (also after stop()); `failures` are the paths that could not be listed.
    void finished(const QStringList& failures);

private:
    void receive(unsigned generation, std::vector<TableRow> rows, int read, int total);
    void end(unsigned generation, const QStringList& failures);

    std::shared_ptr<TableStore> m_store;
    HeaderTableModel& m_model;
    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    unsigned m_generation = 0;
};

} // namespace lhp::table
