#include "setup.h"
#include "startup.h"
#include "text.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Set before the dialog exists: its temporary directory is named after the application.
    QApplication::setApplicationName(QStringLiteral("Orvelle Setup"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        T("Installiert das eingebettete Orvelle-Paket.", "Installs the embedded Orvelle package."));
    parser.addHelpOption();
    const QCommandLineOption updateTo(QStringLiteral("update-to"),
                                      T("Startet die Installation der erwarteten Version direkt.",
                                        "Starts installing the expected version immediately."),
                                      QStringLiteral("version"));
    parser.addOption(updateTo);
    parser.process(application);
    const QString expectedVersion = parser.value(updateTo);
    if (!parser.positionalArguments().isEmpty() ||
        (parser.isSet(updateTo) && expectedVersion.isEmpty()))
        parser.showHelp(2);

    Setup setup(expectedVersion);
    setup.resize(dialogSize(setup.screen()->availableGeometry()));
    // Read on the first pass of the event loop, so the window is already on screen meanwhile.
    QTimer::singleShot(0, Qt::PreciseTimer, &setup, &Setup::readPackage);
    setup.show();
    return QApplication::exec();
}
