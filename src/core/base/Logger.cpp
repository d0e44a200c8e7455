/*
 * Writes log records. Log drops records below its level, formats a timestamped line and, under one
 * mutex, sends it to standard output, the optional append-only file and each registered listener.
 * Logger owns the single Log, which is created by the first setup or logger call.
 */
#include "core/base/Logger.h"

#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"

Log::Log(Level level, const QString& file_path) : m_level(level)
{
    // An empty path means standard output only: m_file stays null and write skips the file.
    if (file_path.isEmpty())
        return;
    const QFileInfo info(file_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw RuntimeError(QStringLiteral("No se pudo crear la carpeta de logs: %1").arg(info.absolutePath()));
    m_file = std::make_unique<QFile>(file_path);
    if (!m_file->open(QIODevice::Append | QIODevice::WriteOnly))
        throw RuntimeError(QStringLiteral("No se pudo abrir el archivo de log: %1").arg(file_path));
}

Log::~Log() = default;

QString Log::file_path() const
{
    return m_file ? m_file->fileName() : QString();
}

QString Log::level_name(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("DEBUG");
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARNING");
    case Level::Error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString Log::format_line(Level level, const QString& message)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral(" - Tavello - ") + level_name(level) + QStringLiteral(" - ") + message;
}

void Log::write(Level level, const QString& message)
{
    // Levels compare by their numeric values. With the minimum at Info (20), a Debug record (10)
    // is dropped before it is formatted.
    if (static_cast<int>(level) < static_cast<int>(m_level))
        return;
    const QString line = format_line(level, message);
    const QByteArray bytes = line.toUtf8() + '\n';
    // Holding the lock keeps lines from different threads whole and in the same order in every
    // destination. It also guards the listener list against a concurrent add or remove.
    std::lock_guard lock(m_mutex);
    // A record that cannot be written is lost; the caller never sees the failure.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    if (m_file) {
        m_file->write(bytes);
        m_file->flush();
    }
    for (const auto& [id, listener] : m_listeners)
        listener(level, line);
}

int Log::add_listener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    const int id = m_next_listener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void Log::remove_listener(int id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

Log& Logger::setup(const QString& log_file, Log::Level level)
{
    std::lock_guard lock(m_mutex);
    // Only the first call configures. A later call with other arguments gets the existing logger
    // unchanged.
    if (!m_log)
        m_log = std::make_unique<Log>(level, log_file);
    return *m_log;
}

Log& Logger::logger()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_log)
            return *m_log;
    }
    // The lock is released first because setup takes the same non-recursive mutex. setup checks
    // m_log again, so two racing first calls still make only one Log.
    return setup();
}

bool Logger::is_configured() const
{
    std::lock_guard lock(m_mutex);
    return m_log != nullptr;
}

Log& get_logger()
{
    return Logger::instance().logger();
}
