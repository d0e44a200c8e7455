#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QtGlobal>

#include <QString>

class QFile;

// The configured, process-wide logger "Tavello". Every record is one whole line
// "YYYY-MM-DD HH:MM:SS - Tavello - LEVEL - message", written to standard output and,
// when configured with a file, appended to it (UTF-8). Safe to call from any thread.
class Log final {
public:
    enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };
    using Listener = std::function<void(Level, const QString& line)>;

    Log(Level level, const QString& file_path);
    ~Log();
    Q_DISABLE_COPY_MOVE(Log)

    void debug(const QString& message) { write(Level::Debug, message); }
    void info(const QString& message) { write(Level::Info, message); }
    void warning(const QString& message) { write(Level::Warning, message); }
    void error(const QString& message) { write(Level::Error, message); }
    void write(Level level, const QString& message);

    Level level() const { return m_level; }
    QString file_path() const;

    // Tests observe records through listeners; they get every record the handlers get.
    int add_listener(Listener listener);
    void remove_listener(int id);

    static QString level_name(Level level);
    static QString format_line(Level level, const QString& message);

private:
    const Level m_level;
    std::unique_ptr<QFile> m_file;
    std::mutex m_mutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_next_listener = 1;
};

// The singleton. `setup` configures once; later calls return the same logger unchanged.
class Logger final {
public:
    static Logger& instance();

    // log_file empty: standard output only. Creating the log folder may throw.
    Log& setup(const QString& log_file = QString(), Log::Level level = Log::Level::Info);
    // The configured logger; configures the defaults (info, standard output) when none yet.
    Log& logger();
    bool is_configured() const;

private:
    Logger() = default;
    mutable std::mutex m_mutex;
    std::unique_ptr<Log> m_log;
};

Log& get_logger();
