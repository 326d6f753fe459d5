#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Small fixtures shared by the tests: stub tools written as shell scripts and
// real packages built with dpkg-deb. They use QProcess directly, never the runner under test.

// Writes an executable /bin/sh script; the body follows the interpreter line. Returns the path,
// or an empty string when the file could not be written.
inline QString writeScript(const QString &directory, const QString &name, const QByteArray &body)
{
    const QString path = QDir(directory).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    const bool executable = file.setPermissions(
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return executable ? path : QString();
}

// Runs a command and hands back its standard output, or an empty result when it did not exit
// with 0; the error text goes to *error for the test's message.
inline QByteArray runFixtureTool(const QString &program, const QStringList &arguments,
                                 QString *error = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(60000);
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                     QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

inline QString hostArchitecture()
{
    return QString::fromLatin1(
        runFixtureTool(QStringLiteral("/usr/bin/dpkg"), {QStringLiteral("--print-architecture")})
            .trimmed());
}

// An architecture dpkg knows that is not this host's.
inline QString foreignArchitecture()
{
    return hostArchitecture() == QLatin1String("i386") ? QStringLiteral("amd64")
                                                       : QStringLiteral("i386");
}

// Builds "<directory>/<fileName>.deb" from a staging tree with the given control fields, a
// conffile under /etc (so that a removal leaves configuration files behind) and a few KiB of
// incompressible payload (so that its size is shown in KiB, not in bytes; payloadBytes of it,
// when given). Without a Depends field unless one is given, so that dpkg installs it anywhere.
// Returns the package path or an empty string.
inline QString buildPackage(const QString &directory, const QString &fileName,
                            const QString &package, const QString &version,
                            const QString &architecture, QString *error = nullptr,
                            const QString &depends = QString(), qsizetype payloadBytes = 3000)
{
    const QDir root(QDir(directory).filePath(fileName + QStringLiteral(".tree")));
    if (!root.mkpath(QStringLiteral("DEBIAN")) || !root.mkpath(QStringLiteral("etc/orvelle")) ||
        !root.mkpath(QStringLiteral("usr/share/orvelle-test")))
        return QString();

    QString control = QStringLiteral("Package: %1\nVersion: %2\nArchitecture: %3\n"
                                     "Maintainer: Orvelle Tests <tests@example.org>\n")
                          .arg(package, version, architecture);
    if (!depends.isEmpty())
        control += QStringLiteral("Depends: ") + depends + QLatin1Char('\n');
    control += QStringLiteral("Description: installer test package\n");
    QByteArray payload(payloadBytes, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(payload.data()),
                                          payload.size() / int(sizeof(quint32)));
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("DEBIAN/control"), control.toUtf8()},
        {QStringLiteral("DEBIAN/conffiles"), "/etc/orvelle/orvelle.conf\n"},
        {QStringLiteral("etc/orvelle/orvelle.conf"), "# test configuration\n"},
        {QStringLiteral("usr/share/orvelle-test/payload"), payload},
    };
    for (const auto &[name, content] : files) {
        QFile file(root.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
    }

    const QString debPath = QDir(directory).filePath(fileName + QStringLiteral(".deb"));
    runFixtureTool(QStringLiteral("/usr/bin/dpkg-deb"),
                   // gzip: xz would spend minutes on a large payload that does not compress anyway.
                   {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"),
                    QStringLiteral("--build"), root.path(), debPath},
                   error);
    return QFile::exists(debPath) ? debPath : QString();
}

// A size as a person would write it: the IEC unit that keeps the number below 1024, two
// decimals with the locale's decimal separator. Written out here rather than asking QLocale, so
// that the test does not restate the code it checks. Sizes of at least 1 KiB only.
inline QString expectedSize(qint64 bytes, const QLocale &locale)
{
    const char *const units[] = {"KiB", "MiB", "GiB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    QString number = QString::number(value, 'f', 2);
    if (locale.language() == QLocale::German)
        number.replace(u'.', u',');
    return number + u' ' + QLatin1String(units[unit]);
}

// The package line: the architecture and the package's size.
inline QString expectedPackageLine(const QString &architecture, qint64 bytes, const QLocale &locale)
{
    return QStringLiteral("Linux \u00B7 %1 \u00B7 %2")
        .arg(architecture, expectedSize(bytes, locale));
}
