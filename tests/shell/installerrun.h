#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Where the installer is started: a display Qt draws on without a server, no display named at
// all, an X display that no server answers (a number far above those the virtual displays of the
// tests and scripts take), or the X display the run names.
enum class Where { Offscreen, NoDisplay, UnreachableDisplay, XDisplay };
inline const QString unreachableDisplay = QStringLiteral(":4077");

// Generous for a loaded machine; a process that shows its window never ends by itself.
constexpr int exitTimeoutMs = 15000;

// Whether the predicate comes to hold within timeoutMs, events processed meanwhile.
template <typename Predicate> bool holdsWithin(Predicate predicate, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// What a run finds around it besides its command line and locale.
struct Surroundings {
    Surroundings(Where place = Where::Offscreen) : where(place) {}

    Where where;
    QString display;      // with Where::XDisplay
    QString systemBus;    // empty: an address that leads nowhere
    QString sessionBus;   // empty: an address that leads nowhere, so no session bus
    QString temporaryDir; // TMPDIR; empty: a private folder of the run's own
    QString platform;     // QT_QPA_PLATFORM as a session may have it; empty: as `where` says
};

// One run of the real installer with a private temporary folder: the dialog's constructor
// creates its temporary directory there, so none in it afterwards proves no dialog was built.
class InstallerRun
{
public:
    InstallerRun(const QStringList &arguments, const QString &locale,
                 const Surroundings &surroundings = {})
    {
        folder = surroundings.temporaryDir.isEmpty() ? ownFolder.path() : surroundings.temporaryDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.insert(QStringLiteral("LANG"), locale);
        environment.insert(QStringLiteral("LC_ALL"), locale);
        // Qt picks its platform from these; none of the caller's session may leak in.
        for (const char *name :
             {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        if (surroundings.where == Where::Offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else if (surroundings.where == Where::UnreachableDisplay)
            environment.insert(QStringLiteral("DISPLAY"), unreachableDisplay);
        else if (surroundings.where == Where::XDisplay)
            environment.insert(QStringLiteral("DISPLAY"), surroundings.display);
        if (!surroundings.platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), surroundings.platform);
        const QString nowhere = QStringLiteral("unix:path=/nonexistent/orvelle-test-bus");
        // An attempt started by --update-to must never reach the machine's package service, and
        // a run meets another installer only on the session bus a test gives it.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           surroundings.systemBus.isEmpty() ? nowhere : surroundings.systemBus);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           surroundings.sessionBus.isEmpty() ? nowhere : surroundings.sessionBus);
        environment.insert(QStringLiteral("TMPDIR"), folder);
        // As a desktop session has one; without it, Qt makes one in TMPDIR.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVELLE_SETUP_EXECUTABLE), arguments);
    }

    ~InstallerRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool endsByItself() { return process.waitForFinished(exitTimeoutMs); }
    QString standardOutput() { return QString::fromUtf8(process.readAllStandardOutput()); }
    // Without Qt's own notice about a locale that is not UTF-8 (Qt 6.8, where the test's locale
    // is not generated): the installer's words are what is checked.
    QString standardError()
    {
        static const QRegularExpression qtLocaleNotice(
            QStringLiteral("^Detected locale .*\\n(?:.*\\n)*?for more information\\.\\n"),
            QRegularExpression::MultilineOption);
        return QString::fromUtf8(process.readAllStandardError()).remove(qtLocaleNotice);
    }

    QStringList dialogTraces() const
    {
        return QDir(folder).entryList({QStringLiteral("Orvelle Setup-*")},
                                      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    bool packageExtracted() const
    {
        const QDir temporary(folder);
        const QStringList directories = temporary.entryList({QStringLiteral("Orvelle Setup-*")},
                                                            QDir::Dirs | QDir::NoDotAndDotDot);
        return directories.size() == 1 &&
               QFileInfo::exists(temporary.filePath(directories.first()) +
                                 QStringLiteral("/orvelle.deb"));
    }

    QProcess process;
    QString folder; // its TMPDIR

private:
    QTemporaryDir ownFolder;
    QTemporaryDir runtimeFolder;
};
