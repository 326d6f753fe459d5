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

    // The tools that read the package run while the dialog is built.
    Setup setup(expectedVersion, Setup::Reading::AtOnce);
    setup.resize(dialogSize(setup.screen()->availableGeometry()));
    // Their results are taken on the first pass of the event loop, with the window on screen.
    QTimer::singleShot(0, Qt::PreciseTimer, &setup, &Setup::readPackage);
    setup.show();
    return QApplication::exec();
}
