#pragma once

#include <exception>

#include <QByteArray>
#include <QString>

// Errors raised inside the core carry the (Spanish) message the user or the log sees.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A file or tool that should exist does not.
class FileNotFoundError : public Error {
public:
    using Error::Error;
};

// A child process outlived its time-out and was killed.
class TimeoutError : public Error {
public:
    using Error::Error;
};

// A value read from outside (a file, a tool's output) has the wrong type or content.
class ValueError : public Error {
public:
    using Error::Error;
};

// Anything else that failed while running.
class RuntimeError : public Error {
public:
    using Error::Error;
};

// A tool that exited with an error: the message names the cause in a few lines, `details`
// holds everything the tool wrote.
class ToolError : public RuntimeError {
public:
    ToolError(QString message, QString details) : RuntimeError(std::move(message)), m_details(std::move(details)) {}
    const QString& details() const noexcept { return m_details; }

private:
    QString m_details;
};

// The text of any exception, for logs and message boxes.
inline QString error_text(const std::exception& e)
{
    if (auto* own = dynamic_cast<const Error*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}
