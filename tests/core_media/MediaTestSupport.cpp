#include "MediaTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/base/Logger.h"
#include "TestSupport.h"

namespace mediatest {

QString FakeTree::root() const
{
    return QFileInfo(m_dir.path()).canonicalFilePath();
}

QString FakeTree::write(const QString& relative, const QByteArray& content, bool executable) const
{
    const QString file = path(relative);
    write_file(file, content);
    if (executable)
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return file;
}

void write_file(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool process_running_with(const QString& token)
{
    const QByteArray needle = token.toUtf8();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool numeric = false;
        QFileInfo(dir).fileName().toInt(&numeric);
        if (!numeric)
            continue;
        // A zombie has an empty command line: it has ended.
        if (read_file(dir + QStringLiteral("/cmdline")).contains(needle))
            return true;
    }
    return false;
}

QString unique_token()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

// Every test of this executable logs at debug level and works in a temporary folder.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::DebugWorkDirEnvironment);

// A copy of this executable started with TAVELLO_RUNTIME_REPORT set prints how it sees its run
// mode and folders, then ends: the real detection, with no seam involved.
[[maybe_unused]] const bool runtime_report = [] {
    if (!qEnvironmentVariableIsSet("TAVELLO_RUNTIME_REPORT"))
        return false;
    const auto temp_dir = runtime::get_temp_dir();
    const QByteArray report = "packaged=" + QByteArray(runtime::is_packaged() ? "1" : "0") + "\nbase="
        + runtime::get_base_dir().toUtf8() + "\ntemp=" + (temp_dir ? temp_dir->toUtf8() : QByteArray("<none>")) + "\n";
    std::fwrite(report.constData(), 1, static_cast<size_t>(report.size()), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

} // namespace

} // namespace mediatest
