// The dialog as it stands right after construction, its language, its size on a screen, the
// Details box and the lifetime of its temporary directory.

#include "common/setupprobe.h"

#include "app/editorpreview.h"
#include "app/startup.h"
#include "app/text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace
{

const QString installStyle = QStringLiteral(
    "QPushButton { background: #315cd3; color: white; border: 1px solid #315cd3;border-radius: "
    "6px; padding: 7px 16px; font-weight: 600; }QPushButton:hover { background: #294db4; "
    "}QPushButton:focus { border: 2px solid palette(highlight); padding: 6px 15px; "
    "}QPushButton:disabled { background: palette(button); color: "
    "palette(button-text);border-color: "
    "palette(mid); }");

EditorPreview *previewOf(Setup &setup)
{
    for (QWidget *child : setup.findChildren<QWidget *>())
        if (auto *preview = dynamic_cast<EditorPreview *>(child))
            return preview;
    return nullptr;
}

QLabel *labelWithText(Setup &setup, const QString &text)
{
    for (QLabel *candidate : setup.findChildren<QLabel *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Hands the next modal message box to `inspect` once it is up, then closes it; polls because
// the box runs its own event loop inside the click that opens it.
void whenMessageBoxShown(std::function<void(QMessageBox *)> inspect, int attemptsLeft = 500)
{
    QTimer::singleShot(10, [inspect, attemptsLeft] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (attemptsLeft > 0)
                whenMessageBoxShown(inspect, attemptsLeft - 1);
            return;
        }
        inspect(box);
        box->done(QMessageBox::Ok);
    });
}

} // namespace

class DialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void language_data();
    void language();
    void dialogSize_data();
    void dialogSize();
    void initialState();
    void closesWhenIdle_data();
    void closesWhenIdle();
    void detailsShownLiterally();
    void detailsStored_data();
    void detailsStored();
    void temporaryDirectory();
    void readingStartedAtOnce();
};

void DialogTest::initTestCase()
{
    // As in main: the temporary directory is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("Orvelle Setup"));
}

void DialogTest::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void DialogTest::language_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("german");

    QTest::newRow("de_DE") << QStringLiteral("de_DE") << true;
    QTest::newRow("de_AT") << QStringLiteral("de_AT") << true;
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << false;
    QTest::newRow("en_US") << QStringLiteral("en_US") << false;
    QTest::newRow("C") << QStringLiteral("C") << false;
}

void DialogTest::language()
{
    QFETCH(QString, locale);
    QFETCH(bool, german);
    QLocale::setDefault(QLocale(locale));
    const auto pick = [german](const char *de, const char *en) {
        return QString::fromUtf8(german ? de : en);
    };

    QCOMPARE(T("Deutsch ß", "English"), pick("Deutsch ß", "English"));

    Setup setup{QString()};
    SetupProbe probe(setup);
    QCOMPARE(setup.windowTitle(), pick("Orvelle installieren", "Install Orvelle"));
    QCOMPARE(probe.statusLabel()->text(),
             pick("Installationspaket wird gelesen …", "Reading the installation package…"));
    QCOMPARE(probe.installButton()->text(), pick("Installieren", "Install"));
    QCOMPARE(probe.closeButton()->text(), pick("Schließen", "Close"));
    QCOMPARE(probe.detailsButton()->text(), QStringLiteral("Details"));
    QCOMPARE(probe.progressBar()->accessibleName(),
             pick("Installationsfortschritt", "Installation progress"));
    QVERIFY(previewOf(setup));
    QCOMPARE(previewOf(setup)->accessibleName(), pick("Orvelle-Editor", "Orvelle editor"));
    QVERIFY(labelWithText(
        setup, pick("Installation für Linux · Tessmark GmbH", "Linux installer · Tessmark GmbH")));

    auto *form = setup.findChild<QFormLayout *>();
    QVERIFY(form);
    QCOMPARE(form->rowCount(), 5);
    const QStringList rowTitles{
        pick("Paketversion", "Package version"), pick("Installierte Version", "Installed version"),
        pick("Paket", "Package"), pick("Installiert zusätzlich", "Also installs"),
        pick("Entfernt", "Removes")};
    for (int row = 0; row < form->rowCount(); ++row) {
        auto *title = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(title);
        QCOMPARE(title->text(), rowTitles.at(row));
    }
}

void DialogTest::dialogSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QSize(600, 580);
    QTest::newRow("netbook") << QRect(0, 0, 1024, 600) << QSize(600, 524);
    QTest::newRow("narrow") << QRect(0, 0, 500, 900) << QSize(464, 580);
    // Only the size counts, not where the work area starts.
    QTest::newRow("offset work area") << QRect(1920, 40, 1024, 600) << QSize(600, 524);
}

void DialogTest::dialogSize()
{
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    QCOMPARE(::dialogSize(available), expected);
}

void DialogTest::initialState()
{
    Setup setup{QString()};
    SetupProbe probe(setup);

    QCOMPARE(probe.packageVersionLabel()->text(), QStringLiteral("…"));
    QCOMPARE(probe.installedVersionLabel()->text(), QStringLiteral("…"));
    QCOMPARE(probe.packageLabel()->text(), QStringLiteral("Linux"));
    QCOMPARE(probe.alsoInstallsLabel()->text(), QStringLiteral("…"));
    QCOMPARE(probe.alsoInstallsLabel()->objectName(), QStringLiteral("setupAlsoInstalls"));
    QVERIFY(probe.alsoInstallsLabel()->wordWrap()); // a count with its size may take two lines

    QLabel *status = probe.statusLabel();
    QCOMPARE(status->objectName(), QStringLiteral("setupStatus"));
    QVERIFY(status->wordWrap());
    QCOMPARE(status->minimumHeight(), setup.fontMetrics().height() + 2);

    QPushButton *install = probe.installButton();
    QCOMPARE(install->objectName(), QStringLiteral("setupInstall"));
    QCOMPARE(install->styleSheet(), installStyle);
    QVERIFY(install->isDefault());
    QVERIFY(!install->isEnabled());
    QVERIFY(probe.closeButton()->isEnabled());
    QVERIFY(probe.detailsButton()->isHidden());
    QVERIFY(probe.progressBar()->isHidden());
    // Only Install is styled; the others take its height so the row lines up.
    QCOMPARE(probe.closeButton()->minimumHeight(), install->sizeHint().height());
    QCOMPARE(probe.detailsButton()->minimumHeight(), install->sizeHint().height());

    // Texts from outside must never be read as markup, so no label of the dialog takes rich text.
    for (QLabel *each : setup.findChildren<QLabel *>())
        QVERIFY2(each->textFormat() == Qt::PlainText, qPrintable(each->text()));

    // Top to bottom: header, preview, form, status, progress bar, buttons.
    auto *main = qobject_cast<QVBoxLayout *>(setup.layout());
    QVERIFY(main);
    QCOMPARE(main->contentsMargins(), QMargins(24, 20, 24, 20));
    QCOMPARE(main->spacing(), 12);
    QCOMPARE(main->count(), 6);
    auto *header = qobject_cast<QHBoxLayout *>(main->itemAt(0)->layout());
    QVERIFY(header);
    QCOMPARE(main->itemAt(1)->widget(), previewOf(setup));
    QCOMPARE(main->stretch(1), 1);
    auto *form = qobject_cast<QFormLayout *>(main->itemAt(2)->layout());
    QVERIFY(form);
    QCOMPARE(form->horizontalSpacing(), 22);
    QCOMPARE(form->verticalSpacing(), 4);
    QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), probe.packageVersionLabel());
    QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), probe.installedVersionLabel());
    QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), probe.packageLabel());
    QCOMPARE(form->itemAt(3, QFormLayout::FieldRole)->widget(), probe.alsoInstallsLabel());
    QVERIFY(form->isRowVisible(3));
    // A self-update installs at once, without a preview to show.
    Setup selfUpdate{QStringLiteral("1.5.1")};
    auto *selfUpdateForm = selfUpdate.findChild<QFormLayout *>();
    QVERIFY(selfUpdateForm);
    QVERIFY(!selfUpdateForm->isRowVisible(3));
    QCOMPARE(main->itemAt(3)->widget(), status);
    QCOMPARE(main->itemAt(4)->widget(), probe.progressBar());
    auto *buttons = qobject_cast<QDialogButtonBox *>(main->itemAt(5)->widget());
    QVERIFY(buttons);
    QCOMPARE(buttons->buttonRole(install), QDialogButtonBox::AcceptRole);
    QCOMPARE(buttons->buttonRole(probe.closeButton()), QDialogButtonBox::RejectRole);
    QCOMPARE(buttons->buttonRole(probe.detailsButton()), QDialogButtonBox::HelpRole);

    auto *logo = qobject_cast<QLabel *>(header->itemAt(0)->widget());
    QVERIFY(logo);
    QCOMPARE(logo->minimumSize(), QSize(56, 56));
    QCOMPARE(logo->maximumSize(), QSize(56, 56));
    QVERIFY(!logo->pixmap().isNull());
    QCOMPARE(logo->pixmap().deviceIndependentSize().toSize(), QSize(56, 56));
    QVERIFY(!setup.windowIcon().isNull());

    QLabel *title = labelWithText(setup, QStringLiteral("Orvelle"));
    QVERIFY(title);
    QCOMPARE(title->font().pointSizeF(), 22.0);
    QCOMPARE(title->font().weight(), QFont::Bold);
}

void DialogTest::closesWhenIdle_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("Escape") << 0;
    QTest::newRow("Close button") << 1;
    QTest::newRow("window close") << 2;
}

void DialogTest::closesWhenIdle()
{
    QFETCH(int, way);
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    QSignalSpy rejected(&setup, &QDialog::rejected);
    QSignalSpy accepted(&setup, &QDialog::accepted);

    switch (way) {
    case 0:
        QTest::keyClick(&setup, Qt::Key_Escape);
        break;
    case 1:
        QTest::mouseClick(probe.closeButton(), Qt::LeftButton);
        break;
    case 2:
        QVERIFY(setup.close());
        break;
    }
    QVERIFY(!setup.isVisible());
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
}

void DialogTest::detailsShownLiterally()
{
    const QString markup = QStringLiteral("<b>bold</b> & <i>x</i>");
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    probe.setDetails(markup);
    QVERIFY(probe.detailsButton()->isVisible());

    struct Seen {
        bool shown = false;
        QString text, title, textAfterChange;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget *parent = nullptr;
    };
    auto seen = std::make_shared<Seen>();
    whenMessageBoxShown([seen, &probe](QMessageBox *box) {
        seen->shown = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->parent = box->parentWidget();
        // The text was taken when the button was pressed.
        probe.setDetails(QStringLiteral("later"));
        seen->textAfterChange = box->text();
    });
    QTest::mouseClick(probe.detailsButton(), Qt::LeftButton);

    QVERIFY2(seen->shown, "no message box appeared");
    QCOMPARE(seen->text, markup);
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->title, QStringLiteral("Package service"));
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->parent, &setup);
    QCOMPARE(seen->textAfterChange, markup);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(setup.isVisible());
}

void DialogTest::detailsStored_data()
{
    QString longText;
    for (int i = 0; i < 10000; ++i)
        longText.append(QChar(u'a' + i % 26));

    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("10000 characters") << longText << longText.left(8192);
    // Trimmed first, then cut: blanks in front do not use up the 8192.
    QTest::newRow("blanks around long text")
        << QStringLiteral("  \n") + longText + QStringLiteral(" \t") << longText.left(8192);
    QTest::newRow("exactly 8192") << longText.left(8192) << longText.left(8192);
    QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << QString();
}

void DialogTest::detailsStored()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    Setup setup{QString()};
    SetupProbe probe(setup);

    probe.setDetails(text);
    QCOMPARE(probe.details().size(), stored.size());
    QCOMPARE(probe.details(), stored);
    QCOMPARE(probe.detailsButton()->isHidden(), stored.isEmpty());
}

void DialogTest::temporaryDirectory()
{
    auto setup = std::make_unique<Setup>(QString());
    SetupProbe probe(*setup);
    QVERIFY(probe.tempDir().isValid());
    const QString directory = probe.tempDir().path();
    const QFileInfo info(directory);
    QVERIFY(info.isDir());
    QCOMPARE(info.dir().canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    QVERIFY2(info.fileName().startsWith(QStringLiteral("Orvelle Setup-")), qPrintable(directory));

    setup->readPackage();
    const QString package = QDir(directory).filePath(QStringLiteral("orvelle.deb"));
    QCOMPARE(probe.packagePath(), package);
    QVERIFY(QFileInfo(package).isFile());
    QCOMPARE(QFileInfo(package).size(), QFileInfo(QStringLiteral(":/setup/orvelle.deb")).size());

    setup.reset();
    QVERIFY(!QFileInfo::exists(package));
    QVERIFY(!QFileInfo::exists(directory));
}

void DialogTest::readingStartedAtOnce()
{
    // Started while the dialog is built, with the fixed paths: the carried package, read by
    // the machine's own dpkg tools.
    Setup setup(QString(), Setup::Reading::AtOnce);
    SetupProbe probe(setup);
    setup.readPackage();
    QCOMPARE(probe.packageValid(), true);
    QCOMPARE(probe.packageVersionLabel()->text(), probe.packageVersion());
    QVERIFY(!probe.packageVersion().isEmpty());
    QCOMPARE(probe.packagePath(),
             QDir(probe.tempDir().path()).filePath(QStringLiteral("orvelle.deb")));
    QCOMPARE(QFileInfo(probe.packagePath()).size(),
             QFileInfo(QStringLiteral(":/setup/orvelle.deb")).size());
}

QTEST_MAIN(DialogTest)
#include "tst_dialog.moc"
