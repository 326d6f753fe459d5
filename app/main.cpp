#include "appearance.h"
#include "callerstart.h"
#include "lifecycle.h"
#include "package/text.h"
#include "platforms.h"
#include "setup.h"
#include "singleinstance.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace
{

// The exit code when no display can be reached; 1 and 2 are the command line's.
constexpr int noDisplayExitCode = 3;

// Reads the command line: help and rejected command lines end the process here (0, 1, 2). Before
// QApplication has taken Qt's own options (-platform, -style, ...) out of the arguments, an option
// unknown here may be one of those: then nothing is decided yet (nullopt).
std::optional<QString> readCommandLine(bool qtOptionsRemoved)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        T("Installiert das eingebettete Orvelle-Paket.", "Installs the embedded Orvelle package."));
    parser.addHelpOption();
    const QCommandLineOption updateTo(QStringLiteral("update-to"),
                                      T("Startet die Installation der erwarteten Version direkt.",
                                        "Starts installing the expected version immediately."),
                                      QStringLiteral("version"));
    parser.addOption(updateTo);
    const QStringList arguments = QCoreApplication::arguments();
    if (!qtOptionsRemoved && !parser.parse(arguments) && !parser.unknownOptionNames().isEmpty())
        return std::nullopt;
    parser.process(arguments);
    const QString expectedVersion = parser.value(updateTo);
    if (!parser.positionalArguments().isEmpty() ||
        (parser.isSet(updateTo) && expectedVersion.isEmpty()))
        parser.showHelp(2);
    return expectedVersion;
}

// Qt ends the process from QApplication's constructor, with a fatal message, when its platform
// plugin reaches no display (none named, no server there, X authority refused, Wayland without
// XWayland). Asking Qt itself follows every rule by which it picks its platform (-platform,
// QT_QPA_PLATFORM, the session's variables) in every Qt version. While the application starts,
// Qt's messages are held back: that end becomes one sentence and exit code 3, and after a start
// the held messages are handed on as they came.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QByteArray text;
};

std::vector<HeldMessage> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const QString sentence = T("Orvelle Setup braucht eine grafische Arbeitsumgebung. Starte "
                                   "es von deinem Desktop aus, ohne sudo.",
                                   "Orvelle Setup needs a graphical desktop session. Start it from "
                                   "your desktop, without sudo.");
        std::fputs(qPrintable(sentence + u'\n'), stderr);
        std::fflush(stderr);
        // Inside QApplication's constructor: nothing may run on the way out.
        std::_Exit(noDisplayExitCode);
    }
    heldMessages.push_back(
        {type, context.file, context.function, context.category, context.line, text.toUtf8()});
}

void handOnHeldMessages()
{
    qInstallMessageHandler(nullptr);
    for (const HeldMessage &message : heldMessages) {
        const QMessageLogger logger(message.file.constData(), message.line,
                                    message.function.constData(), message.category.constData());
        const char *text = message.text.constData();
        switch (message.type) {
        case QtDebugMsg:
            logger.debug("%s", text);
            break;
        case QtInfoMsg:
            logger.info("%s", text);
            break;
        case QtWarningMsg:
            logger.warning("%s", text);
            break;
        default:
            logger.critical("%s", text);
            break;
        }
    }
    heldMessages.clear();
}

} // namespace

int main(int argc, char **argv)
{
    CallerStart::useRootHome(); // before anything of Qt reads HOME
    // Set before the dialog exists: its temporary directory is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("Orvelle Setup"));
    // From the first Qt object on: what Qt says of the locale, too, waits for a display.
    qInstallMessageHandler(holdMessage);
    {
        // Help and rejected command lines are answered before anything needs a display.
        const QCoreApplication commandLine(argc, argv);
        readCommandLine(false);
    }
    // A platform this Qt does not have would end the start even where a display can be reached.
    Platforms::dropUnavailable();
    QApplication application(argc, argv);
    handOnHeldMessages();
    const QString expectedVersion = *readCommandLine(true);

    // One installer per user session: a later start hands its request to the first and ends.
    SingleInstance instance;
    if (instance.claim(expectedVersion) == SingleInstance::Start::HandedOver)
        return 0;
    // From here on the signals end the dialog through its normal end, which removes its folder.
    const EndSignals endSignals;
    Lifecycle::removeLeftovers();
    // The desktop's colours and font, before the dialog is built; followed while it is open.
    const Appearance appearance;

    // The tools that read the package run while the dialog is built.
    Setup setup(expectedVersion, Setup::Reading::AtOnce);
    QObject::connect(&endSignals, &EndSignals::received, &setup, &Setup::leave);
    QObject::connect(&instance, &SingleInstance::requested, &setup, &Setup::bringForward);
    setup.resize(dialogSize(setup.screen()->availableGeometry()));
    // Their results are taken on the first pass of the event loop, with the window on screen.
    QTimer::singleShot(0, Qt::PreciseTimer, &setup, &Setup::readPackage);
    setup.show();
    return QApplication::exec();
}
