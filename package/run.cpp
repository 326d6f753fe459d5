#include "run.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace
{
// Owns the processes of one runInBackground call. A tool still running when it goes (its
// dialog closed) is ended here rather than by QProcess's destructor, which warns about it.
class ToolRuns : public QObject
{
public:
    using QObject::QObject;
    ~ToolRuns() override
    {
        for (QProcess *process : findChildren<QProcess *>()) {
            process->disconnect(this);
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(1000);
            }
        }
    }
};

// Owns a runOffThread thread and waits for it when its context goes first.
class ThreadRun : public QObject
{
public:
    using QObject::QObject;
    ~ThreadRun() override
    {
        if (thread)
            thread->wait();
    }
    std::unique_ptr<QThread> thread;
};
} // namespace

// The caller's environment, less what would make the tools read another system than the one the
// package service writes: dpkg's own variables (another database, another root), a PATH of the
// caller's (dpkg-deb runs tar and rm through it) and HOME (dpkg reads options such as admindir
// from ~/.dpkg.cfg, and skips that file when HOME is not set).
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("DPKG_")))
            environment.remove(name);
    }
    environment.remove(QStringLiteral("HOME"));
    environment.insert(
        QStringLiteral("PATH"),
        QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

ToolResult run(const QString &program, const QStringList &arguments)
{
    return runTogether({{program, arguments}}).constFirst();
}

QList<ToolResult> runTogether(const QList<ToolCall> &calls)
{
    const QProcessEnvironment environment = toolEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const ToolCall &call : calls) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessEnvironment(environment);
        processes.back()->start(call.program, call.arguments, QIODevice::ReadWrite);
    }
    const QDeadlineTimer deadline(5000);
    QList<ToolResult> results;
    for (const std::unique_ptr<QProcess> &process : processes) {
        if (process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())))) {
            const int exitCode =
                process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
            results.append({exitCode, process->readAllStandardOutput().trimmed()});
            continue;
        }
        // Timed out or never started; a half-written answer is worth nothing.
        process->kill();
        process->waitForFinished(1000);
        results.append({-1, QByteArray()});
    }
    return results;
}

void runInBackground(QObject *context, const QList<ToolCall> &calls, int boundMs,
                     const std::function<void(const QList<ToolResult> &)> &done)
{
    auto *runs = new ToolRuns(context);
    struct State {
        QList<ToolResult> results;
        qsizetype pending = 0;
    };
    auto state = std::make_shared<State>();
    state->results = QList<ToolResult>(calls.size(), ToolResult{-1, QByteArray()});
    state->pending = calls.size();
    const auto complete = [runs, state, done] {
        runs->deleteLater();
        done(state->results);
    };
    const QProcessEnvironment environment = toolEnvironment();
    for (qsizetype i = 0; i < calls.size(); ++i) {
        auto *process = new QProcess(runs);
        process->setProcessEnvironment(environment);
        const auto ended = [process, state, complete, i](bool started) {
            if (state->pending == 0)
                return; // the bound has passed
            if (started) {
                const int exitCode =
                    process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
                state->results[i] = {exitCode, process->readAllStandardOutput().trimmed()};
            }
            if (--state->pending == 0)
                complete();
        };
        QObject::connect(process, &QProcess::finished, runs, [ended] { ended(true); });
        QObject::connect(process, &QProcess::errorOccurred, runs,
                         [ended](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart)
                                 ended(false);
                         });
        process->start(calls[i].program, calls[i].arguments, QIODevice::ReadWrite);
    }
    if (calls.isEmpty()) {
        QTimer::singleShot(0, runs, complete);
        return;
    }
    QTimer::singleShot(boundMs, runs, [runs, state, complete] {
        if (state->pending == 0)
            return;
        // A half-written answer is worth nothing: what has not ended counts as -1.
        state->pending = 0;
        for (QProcess *process : runs->findChildren<QProcess *>())
            process->disconnect(runs);
        complete();
    });
}

void runOffThread(QObject *context, const std::function<void()> &work,
                  const std::function<void()> &done)
{
    auto *owner = new ThreadRun(context);
    owner->thread.reset(QThread::create(work));
    QObject::connect(owner->thread.get(), &QThread::finished, owner, [owner, done] {
        owner->deleteLater();
        done();
    });
    owner->thread->start();
}
