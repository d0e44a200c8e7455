#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>
#include <QTest>
#include <QThread>

namespace jobstest {

// Records every report of a cut or crop job, on whichever thread it is emitted, and runs the job
// to its end. The job's own `finished` and the thread's end are connected apart, each with its
// class named, and counted apart.
template <typename Job>
class JobRecorder {
public:
    using Progress = std::pair<int, QString>;

    explicit JobRecorder(Job& job) : m_job(job)
    {
        QObject::connect(&job, &Job::progress, &job, [this](int percent, const QString& message) {
            std::lock_guard lock(m_mutex);
            m_progress << Progress(percent, message);
        }, Qt::DirectConnection);
        QObject::connect(&job, &Job::finished, &job, [this](bool success, const QString& message) {
            std::lock_guard lock(m_mutex);
            ++m_finished_count;
            m_finished = std::pair(success, message);
        }, Qt::DirectConnection);
        QObject::connect(&job, &Job::error, &job, [this](const QString& message) {
            std::lock_guard lock(m_mutex);
            ++m_error_count;
            m_error = message;
        }, Qt::DirectConnection);
        // Delivered on this (the GUI) thread, as the program's handlers get it.
        QObject::connect(&job, &QThread::finished, &job, [this] { ++m_thread_ends; });
    }

    // Starts the job and waits for the end of its thread; false on a time-out.
    bool run(int timeout_ms = 240000)
    {
        m_job.start();
        return wait(timeout_ms);
    }
    bool wait(int timeout_ms = 240000)
    {
        return QTest::qWaitFor([this] { return m_job.isFinished() && m_thread_ends > 0; }, timeout_ms);
    }

    QList<Progress> progress() const
    {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    int finished_count() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished_count;
    }
    int error_count() const
    {
        std::lock_guard lock(m_mutex);
        return m_error_count;
    }
    std::optional<std::pair<bool, QString>> finished() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    std::optional<QString> error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    int thread_ends() const { return m_thread_ends; }
    // Exactly one final report, and the thread ended once.
    bool ended_once() const { return finished_count() + error_count() == 1 && m_thread_ends == 1; }

private:
    Job& m_job;
    mutable std::mutex m_mutex;
    QList<Progress> m_progress;
    int m_finished_count = 0;
    int m_error_count = 0;
    std::optional<std::pair<bool, QString>> m_finished;
    std::optional<QString> m_error;
    int m_thread_ends = 0;
};

} // namespace jobstest
