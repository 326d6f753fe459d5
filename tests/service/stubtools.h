#pragma once

#include "app/setup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

// Stand-ins for the package database's answers about orvelle, dpkg's file check, dpkg's journal
// and the installed product, so that a test decides what the installer finds installed, whether
// its files are intact, whether a dpkg run was interrupted and whether the product starts. The
// embedded package is still read with the real dpkg-deb and dpkg, and questions about other
// packages go to the real dpkg-query.
class StubTools
{
public:
    StubTools()
    {
        write(QStringLiteral("dpkg-query"),
              "#!/bin/sh\n"
              "[ \"$3\" = orvelle ] || exec /usr/bin/dpkg-query \"$@\"\n"
              "cd \"$(dirname \"$0\")\"\n"
              "while [ -e hold-query ]; do sleep 0.02; done\n"
              // The answer's first line is the exit code, the rest the output.
              "{ read code\n"
              "  case \"$2\" in *db-fsys:Last-Modified*)\n"
              "    [ \"$code\" = 0 ] && cat modified\n"
              "    exit \"$code\";;\n"
              "  esac\n"
              "  cat\n"
              "  exit \"$code\"\n"
              "} < query-answer\n");
        write(QStringLiteral("dpkg"), "#!/bin/sh\n"
                                      "if [ \"$1\" = --verify ]; then\n"
                                      "  cd \"$(dirname \"$0\")\"\n"
                                      "  while [ -e hold-verify ]; do sleep 0.02; done\n"
                                      "  cat verify-output\n"
                                      "  exit 0\n"
                                      "fi\n"
                                      "exec /usr/bin/dpkg \"$@\"\n");
        QDir(dir.path()).mkdir(QStringLiteral("updates"));
        setModified("1797412699");
        setVerifyOutput(QByteArray());
        // Written in one step, so that a test never reads half a record.
        write(QStringLiteral("orvelle"),
              QStringLiteral("#!/bin/sh\n"
                             "printf '%s\\n%s\\n' \"$(pwd)\" \"$#\" > '%1.part'\n"
                             "mv '%1.part' '%1'\n")
                  .arg(productRecord())
                  .toUtf8());
        setNotInstalled();
    }

    bool isValid() const { return dir.isValid(); }

    // What dpkg-query answers from now on.
    void setNotInstalled() { setQuery(1, QByteArray()); }
    void setInstalled(const QString &version, const QString &architecture)
    {
        setQuery(0, QStringLiteral("installed\t%1\t%2\n").arg(version, architecture).toUtf8());
    }
    // A step of dpkg's failed for this version, as dpkg -i leaves it when postinst fails.
    void setUnfinished(const QString &version, const QString &architecture)
    {
        setQuery(0,
                 QStringLiteral("half-configured\t%1\t%2\n").arg(version, architecture).toUtf8());
    }
    void setUndeterminable() { setQuery(2, "dpkg-query: error: database is locked\n"); }
    // The time dpkg last wrote the installed package's file list, as dpkg-query shows it.
    void setModified(const QByteArray &seconds) { write(QStringLiteral("modified"), seconds); }
    // What "dpkg --verify orvelle" prints; it exits with 0 whatever it finds.
    void setVerifyOutput(const QByteArray &lines) { write(QStringLiteral("verify-output"), lines); }
    // Until released, the package database query about orvelle, or dpkg's file check, does not
    // answer, as on a slow disk with a large package.
    enum class Check { Query, Verify };
    void hold(Check check) { write(holdFile(check), QByteArray()); }
    void release(Check check) { QFile::remove(dir.filePath(holdFile(check))); }
    // A journal entry as an interrupted dpkg run leaves it.
    void interruptDatabase() { write(QStringLiteral("updates/0003"), "Package: orvelle\n"); }

    void apply(SystemPaths &paths, bool productPresent = true) const
    {
        paths.installRoot = installedFiles();
        paths.installedFileList = installedFileList();
        paths.dpkgQuery = dir.filePath(QStringLiteral("dpkg-query"));
        paths.dpkg = dir.filePath(QStringLiteral("dpkg"));
        paths.dpkgUpdates = dir.filePath(QStringLiteral("updates"));
        paths.product = dir.filePath(productPresent ? QStringLiteral("orvelle")
                                                    : QStringLiteral("missing/orvelle"));
    }

    // Written by the product stub when it runs: its working directory and argument count.
    QString productRecord() const { return dir.filePath(QStringLiteral("product-started")); }

    static QString installedFileList()
    {
        return QFileInfo(installedFiles()).dir().filePath(QStringLiteral("orvelle.list"));
    }

    // The carried package's files as the package service installs them, unpacked once for all
    // the tests of a process; a test that changes them makes its own copy.
    static QString installedFiles()
    {
        static QTemporaryDir root;
        static const bool unpacked = [] {
            const QString package = root.filePath(QStringLiteral("orvelle.deb"));
            const QString files = root.filePath(QStringLiteral("files"));
            if (!QFile::copy(QStringLiteral(":/setup/orvelle.deb"), package) ||
                QProcess::execute(QStringLiteral("/usr/bin/dpkg-deb"),
                                  {QStringLiteral("-x"), package, files}) != 0)
                return false;
            // dpkg's list of what it installed: "/." and every path below.
            QFile list(root.filePath(QStringLiteral("orvelle.list")));
            if (!list.open(QIODevice::WriteOnly))
                return false;
            list.write("/.\n");
            QDirIterator each(files,
                              QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                              QDirIterator::Subdirectories);
            while (each.hasNext())
                list.write(QFile::encodeName(each.next().mid(files.size())) + '\n');
            return true;
        }();
        Q_UNUSED(unpacked); // a failed unpacking leaves no folder: every file then differs
        return root.filePath(QStringLiteral("files"));
    }

private:
    static QString holdFile(Check check)
    {
        return check == Check::Query ? QStringLiteral("hold-query") : QStringLiteral("hold-verify");
    }
    void setQuery(int exitCode, const QByteArray &output)
    {
        write(QStringLiteral("query-answer"), QByteArray::number(exitCode) + '\n' + output);
    }
    // Replaced in one step: the installer's checks may run while a test changes an answer.
    void write(const QString &name, const QByteArray &content)
    {
        QSaveFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(content);
        if (!file.commit())
            return;
        if (name == QLatin1String("dpkg-query") || name == QLatin1String("dpkg") ||
            name == QLatin1String("orvelle"))
            QFile::setPermissions(file.fileName(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir;
};
