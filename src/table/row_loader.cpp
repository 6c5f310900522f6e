#include "table/row_loader.h"

#include "table/header_table_model.h"
#include "ui/text_bridge.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

namespace lhp::table {

RowLoader::RowLoader(std::shared_ptr<TableStore> store, HeaderTableModel& model, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_model(model) {}

RowLoader::~RowLoader() {
    stop();
}

void RowLoader::stop() {
    if (!m_thread) {
        return;
    }
    m_cancel->store(true);
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // Batches still queued belong to the stopped load.
    ++m_generation;
    emit finished({});
}

void RowLoader::load(std::vector<std::string> paths, bool recursive) {
    stop();
    m_model.clear();
    const unsigned generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker touches only the store and its own copies; everything else goes back to this
    // thread through queued calls, which a stopped load ignores (by its generation). The loader
    // outlives the worker: its destructor waits for it.
    m_thread = QThread::create([self = this, store = m_store, cancel = m_cancel, generation,
                                paths = std::move(paths), recursive] {
        std::vector<std::string> failures;
        const std::vector<std::string> files = store->listDataFiles(paths, recursive, failures);
        const int total = static_cast<int>(files.size());
        QMetaObject::invokeMethod(
            self, [self, total] { emit self->listed(total); }, Qt::QueuedConnection);

        auto batch = std::make_shared<std::vector<TableRow>>();
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        int read = 0;
        const auto handOver = [&] {
            QMetaObject::invokeMethod(
                self,
                [self, generation, batch, read, total] {
                    self->receive(generation, std::move(*batch), read, total);
                },
                Qt::QueuedConnection);
            batch = std::make_shared<std::vector<TableRow>>();
            sinceHandOver.restart();
        };
        for (const std::string& file : files) {
            if (cancel->load()) {
                return;
            }
            batch->push_back(store->readRow(file));
            ++read;
            // The first row goes at once: the window shows it while the rest is read.
            if (read == 1 || batch->size() >= batchRows ||
                sinceHandOver.elapsed() >= batchMilliseconds) {
                handOver();
            }
        }
        if (!batch->empty()) {
            handOver();
        }
        QStringList failureList;
        for (const std::string& failure : failures) {
            failureList << ui::fromUtf8(failure);
        }
        QMetaObject::invokeMethod(
            self, [self, generation, failureList] { self->end(generation, failureList); },
            Qt::QueuedConnection);
    });
    m_thread->start();
}

void RowLoader::receive(unsigned generation, std::vector<TableRow> rows, int read, int total) {
    if (generation != m_generation) {
        return;
    }
    m_model.appendRows(std::move(rows));
    emit progress(read, total);
}

void RowLoader::end(unsigned generation, const QStringList& failures) {
    if (generation != m_generation) {
        return;
    }
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    emit finished(failures);
}

} // namespace lhp::table
