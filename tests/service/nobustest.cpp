// The installer on a machine where no system bus can be reached: the bus address points at a
// socket that does not exist.

#include "stubtools.h"

#include "common/sentences.h"
#include "common/setupprobe.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QTest>

class NoBusTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void unavailable_data();
    void unavailable();
};

void NoBusTest::unavailable_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expectedVersion");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Install pressed")
        << QStringLiteral("en_US") << QString() << Sentence::serviceUnavailable;
    QTest::newRow("Install pressed, German")
        << QStringLiteral("de_DE") << QString() << Sentence::serviceUnavailableDe;
    QTest::newRow("self-update") << QStringLiteral("en_US")
                                 << QStringLiteral(ORVELLE_PACKAGE_VERSION)
                                 << Sentence::serviceUnavailable;
}

void NoBusTest::unavailable()
{
    QFETCH(QString, locale);
    QFETCH(QString, expectedVersion);
    QFETCH(QString, expected);

    QVERIFY(!QDBusConnection::systemBus().isConnected());
    QLocale::setDefault(QLocale(locale));
    StubTools tools;
    QVERIFY(tools.isValid());
    Setup setup(expectedVersion);
    SetupProbe probe(setup);
    tools.apply(setup.paths);
    setup.show();
    setup.readPackage(); // with an expected version this starts the attempt itself
    QVERIFY(probe.packageValid());
    if (expectedVersion.isEmpty()) {
        // No preview can be made, and none is on its way.
        QCOMPARE(probe.alsoInstallsLabel()->text(),
                 QString::fromUtf8(locale == QLatin1String("de_DE") ? "Unbekannt" : "Unknown"));
        QVERIFY(setup.findChildren<QDBusPendingCallWatcher *>().isEmpty());
        QVERIFY(probe.installButton()->isEnabled());
        probe.installButton()->click();
    }

    // Once the installed state is read again, with no call on its way.
    QTRY_COMPARE(probe.statusLabel()->text(), expected);
    QVERIFY(setup.findChildren<QDBusPendingCallWatcher *>().isEmpty());
    QVERIFY(!probe.running());
    QCOMPARE(probe.details(), QString());
    QVERIFY(!probe.detailsButton()->isVisible());
    QVERIFY(!probe.progressBar()->isVisible());
    QVERIFY(probe.closeButton()->isEnabled());
    QCOMPARE(probe.closeButton()->text(),
             locale == QLatin1String("de_DE") ? Sentence::closeLabelDe : Sentence::closeLabel);
    QVERIFY(probe.installButton()->isEnabled()); // another attempt may be made
    QVERIFY(setup.isVisible());
}

QTEST_MAIN(NoBusTest)
#include "nobustest.moc"
