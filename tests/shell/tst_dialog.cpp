// The dialog as it stands right after construction, its language, its size on a screen, the
// Details box and the lifetime of its temporary directory.

#include "common/setupprobe.h"

#include "app/editorpreview.h"
#include "app/startup.h"
#include "package/text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// The colour of a button's face: the median of each channel inside its border, where the text
// is the smaller part and a gradient averages out.
QColor face(QWidget *button)
{
    // The grab paints the button into its own picture in its present state, so another window
    // lying over it does not change the result. RGB32 gives each pixel three plain channels to
    // read.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> channels[3];
    // Four pixels are left out on each side to skip the border. A button of eight pixels or fewer
    // in either direction yields no samples at all.
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x) {
            const QRgb pixel = image.pixel(x, y);
            channels[0].push_back(qRed(pixel));
            channels[1].push_back(qGreen(pixel));
            channels[2].push_back(qBlue(pixel));
        }
    }
    int median[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Half the count, rounded down, is the index of the median: 2 for five samples, and also 2
        // for four, where it is the upper of the two middle ones.
        auto middle = channels[i].begin() + channels[i].size() / 2;
        // Only the element at the middle has to be in its sorted place, so a full sort is not
        // needed. The iterator stays valid because elements are swapped in place.
        std::nth_element(channels[i].begin(), middle, channels[i].end());
        // Without samples the middle is end(), which must not be dereferenced; the face then
        // counts as black.
        median[i] = channels[i].empty() ? 0 : *middle;
    }
    return QColor(median[0], median[1], median[2]);
}

// The largest difference in a single channel, from 0 to 255, with alpha ignored. For (10, 20, 30)
// and (40, 25, 30) it is 30, from red alone.
int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// How far the button's text stands out from its face: the farthest pixel inside it.
int textContrast(QWidget *button)
{
    // face() makes a grab of its own, so the button must not change state between that one and the
    // next.
    const QColor background = face(button);
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int farthest = 0;
    // The margin is the same as in face(), otherwise the border could pass for text. One pixel
    // decides the result, so the softened edges of the letters do not pull it down.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            farthest = std::max(farthest, distance(QColor(image.pixel(x, y)), background));
    return farthest;
}

EditorPreview *previewOf(Setup &setup)
{
    // dynamic_cast goes by the C++ type and works whether or not the class carries Q_OBJECT, which
    // a typed findChildren would depend on. The first match wins; null means there is none, and
    // callers have to check for it.
    for (QWidget *child : setup.findChildren<QWidget *>())
        if (auto *preview = dynamic_cast<EditorPreview *>(child))
            return preview;
    return nullptr;
}

QLabel *labelWithText(Setup &setup, const QString &text)
{
    // The whole text must match exactly, so the caller passes it in the language the dialog was
    // built in. Null when no label has it.
    for (QLabel *candidate : setup.findChildren<QLabel *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Hands the next modal message box to `inspect` once it is up, then closes it; polls because
// the box runs its own event loop inside the click that opens it.
void whenMessageBoxShown(std::function<void(QMessageBox *)> inspect, int attemptsLeft = 500)
{
    // The timer only arms the poll and returns, so this has to be called before the click that
    // blocks. The callback is captured by copy because the call has long returned when the timer
    // fires.
    QTimer::singleShot(10, [inspect, attemptsLeft] {
        // The cast gives null both when no modal widget is up and when it is something other than
        // a message box; either way the poll goes on.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // With 500 attempts left the first poll is followed by up to 500 more, 10 ms apart, so
            // it gives up after about five seconds. `inspect` is then never called, and the test
            // has to notice that by itself.
            if (attemptsLeft > 0)
                whenMessageBoxShown(inspect, attemptsLeft - 1);
            return;
        }
        inspect(box);
        // Ending the box ends its event loop, and the click that opened it returns to the test. It
        // comes after `inspect`, which therefore sees the box still open.
        box->done(QMessageBox::Ok);
    });
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and each of its data rows.
// A slot ending in _data fills the table for the slot of the same name. The tests build their own
// Setup and reach its inner parts through a SetupProbe, so no dialog carries over from one test to
// the next.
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
    void installStandsOut();
    void buttonsLineUp();
    void previewGetsItsSize();
    void logoAtPixelDensity();
    void nothingClipped_data();
    void nothingClipped();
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
    // The default locale belongs to the whole process and language() changes it. Setting it again
    // before each row keeps the tests that compare English texts independent of the order they run
    // in.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void DialogTest::language_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("german");

    QTest::newRow("de_DE") << QStringLiteral("de_DE") << true;
    // Austria stands for German outside Germany: the language decides, not the country. French and
    // the C locale below show that everything else in the table falls back to English.
    QTest::newRow("de_AT") << QStringLiteral("de_AT") << true;
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << false;
    QTest::newRow("en_US") << QStringLiteral("en_US") << false;
    QTest::newRow("C") << QStringLiteral("C") << false;
}

void DialogTest::language()
{
    QFETCH(QString, locale);
    QFETCH(bool, german);
    // This comes before the dialog is built, so that texts chosen during construction already
    // follow the row's locale.
    QLocale::setDefault(QLocale(locale));
    const auto pick = [german](const char *de, const char *en) {
        // The literals hold characters such as ß and …, so they are decoded as UTF-8.
        return QString::fromUtf8(german ? de : en);
    };

    // The choice of language is tested by itself first; if it fails, the dialog's texts are not to
    // blame.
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

    // Layouts are QObjects too, so the search by type reaches the form although it is nested in
    // the main layout.
    auto *form = setup.findChild<QFormLayout *>();
    QVERIFY(form);
    // The count is checked before the loop because the loop uses it to index the five expected
    // titles.
    QCOMPARE(form->rowCount(), 5);
    const QStringList rowTitles{
        pick("Paketversion", "Package version"), pick("Installierte Version", "Installed version"),
        pick("Paket", "Package"), pick("Installiert zusätzlich", "Also installs"),
        pick("Entfernt", "Removes")};
    for (int row = 0; row < form->rowCount(); ++row) {
        // The cast gives null for any widget that is not a label, and the next check stops the
        // test before it is used.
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
    // The rows agree with a limit of 600 x 580 and a margin kept free on the screen: 600 - 76 =
    // 524 in height here, and 500 - 36 = 464 in width in the next row.
    QTest::newRow("netbook") << QRect(0, 0, 1024, 600) << QSize(600, 524);
    QTest::newRow("narrow") << QRect(0, 0, 500, 900) << QSize(464, 580);
    // Only the size counts, not where the work area starts.
    QTest::newRow("offset work area") << QRect(1920, 40, 1024, 600) << QSize(600, 524);
}

void DialogTest::dialogSize()
{
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    // The leading :: is needed: inside this class the plain name would find the test slot itself,
    // not the function under test.
    QCOMPARE(::dialogSize(available), expected);
}

void DialogTest::initialState()
{
    // This dialog is never shown, so what is compared below comes from construction alone and not
    // from showing the window.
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
    // One line of text plus 2 pixels is reserved even when the label has less to show: a font 17
    // pixels high gives 19.
    QCOMPARE(status->minimumHeight(), setup.fontMetrics().height() + 2);

    QPushButton *install = probe.installButton();
    QCOMPARE(install->objectName(), QStringLiteral("setupInstall"));
    // Install is the default button from the start, even though it cannot be pressed yet.
    QVERIFY(install->isDefault());
    QVERIFY(!install->isEnabled());
    QVERIFY(probe.closeButton()->isEnabled());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // child here, since the window is not on screen.
    QVERIFY(probe.detailsButton()->isHidden());
    QVERIFY(probe.progressBar()->isHidden());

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
    // The preview has a stretch factor, so it takes up spare height when the dialog grows.
    QCOMPARE(main->stretch(1), 1);
    auto *form = qobject_cast<QFormLayout *>(main->itemAt(2)->layout());
    QVERIFY(form);
    QCOMPARE(form->horizontalSpacing(), 22);
    QCOMPARE(form->verticalSpacing(), 4);
    // The fields are compared by pointer, row by row. Together with the titles checked in
    // language() this ties each value to its caption.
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
    // Roles are compared instead of positions, because a button box orders its buttons by role and
    // by the conventions of the platform.
    QCOMPARE(buttons->buttonRole(install), QDialogButtonBox::AcceptRole);
    QCOMPARE(buttons->buttonRole(probe.closeButton()), QDialogButtonBox::RejectRole);
    QCOMPARE(buttons->buttonRole(probe.detailsButton()), QDialogButtonBox::HelpRole);

    QWidget *logo = header->itemAt(0)->widget();
    QVERIFY(logo);
    // Equal minimum and maximum sizes fix the logo at 56 x 56, whatever room the header has.
    QCOMPARE(logo->minimumSize(), QSize(56, 56));
    QCOMPARE(logo->maximumSize(), QSize(56, 56));
    QVERIFY(!setup.windowIcon().isNull());
    // The window icon carries the logo at twice the size for the desktop's larger icons.
    QVERIFY(setup.windowIcon().availableSizes().contains(QSize(512, 512)));

    // 22 pt on Qt's default 9 pt, and as much larger as the application's font is.
    QLabel *title = labelWithText(setup, QStringLiteral("Orvelle"));
    QVERIFY(title);
    // For a dialog font of 12 pt the title comes to 12 * 22 / 9, about 29.3 pt.
    QCOMPARE(title->font().pointSizeF(), setup.font().pointSizeF() * 22.0 / 9.0);
    QCOMPARE(title->font().weight(), QFont::Bold);
}

// Install is the one coloured button while it can be pressed, its text readable on it; when it
// cannot, it looks like the other buttons.
void DialogTest::installStandsOut()
{
    Setup setup{QString()};
    SetupProbe probe(setup);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    QPushButton *install = probe.installButton();
    // Close is the yardstick for an ordinary button. It is measured once, before Install is
    // switched on.
    const QColor plain = face(probe.closeButton());

    QVERIFY(!install->isEnabled());
    // A difference of up to 16 out of 255 still counts as the same look, which leaves room for a
    // slightly different shade of a disabled button.
    QVERIFY2(distance(face(install), plain) <= 16,
             qPrintable(face(install).name() + QStringLiteral(" / ") + plain.name()));

    // The button is enabled by hand, as no package is read in this test. face() grabs afresh on
    // each call and so sees the new state.
    install->setEnabled(true);
    const QColor coloured = face(install);
    // A single channel that differs by 96 is enough, so the test asks for a clear colour without
    // naming one.
    QVERIFY2(distance(coloured, plain) >= 96,
             qPrintable(coloured.name() + QStringLiteral(" / ") + plain.name()));
    QVERIFY2(textContrast(install) >= 128, qPrintable(QString::number(textContrast(install))));
}

// The styled Install and the plain Close and Details stand in one row of one height.
void DialogTest::buttonsLineUp()
{
    Setup setup{QString()};
    SetupProbe probe(setup);
    // Details starts hidden, and a hidden widget gets no place in a layout. It is shown before the
    // window so that the first layout already includes it.
    probe.detailsButton()->show();
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    // Geometry is relative to the parent widget; the three can be compared because they sit in the
    // same button box.
    const QRect install = probe.installButton()->geometry();
    for (QPushButton *other : {probe.closeButton(), probe.detailsButton()}) {
        QCOMPARE(other->geometry().top(), install.top());
        QCOMPARE(other->height(), install.height());
    }
}

// At the size chosen for a common screen the editor picture gets the room it asks for.
void DialogTest::previewGetsItsSize()
{
    Setup setup{QString()};
    // This is the full HD row of dialogSize_data(), which gives 600 x 580.
    setup.resize(::dialogSize(QRect(0, 0, 1920, 1040)));
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    EditorPreview *preview = previewOf(setup);
    QVERIFY(preview);
    // At least the size hint, not exactly: the preview stretches and may get more.
    QVERIFY2(preview->width() >= preview->sizeHint().width() &&
                 preview->height() >= preview->sizeHint().height(),
             qPrintable(QStringLiteral("%1 x %2").arg(preview->width()).arg(preview->height())));
}

namespace
{
// The mean difference of the channels of two images of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both images are brought to one format first, so that the channels are compared on the same
    // terms whatever the callers painted on.
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            // The loops follow the first image only, so the second must be at least as large.
            const QRgb p = first.pixel(x, y), q = second.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The sum covers three channels per pixel, so the mean lies between 0 and 255. If every pixel
    // is off by 3 in one channel alone, the result is 1. The images must not be empty, since their
    // size is the divisor.
    return sum / (3.0 * first.width() * first.height());
}
} // namespace

// Painted at twice the density after the dialog was built, as on a screen whose scale arrives
// later, the logo has the detail of the logo drawn at that many pixels, not an enlarged copy.
void DialogTest::logoAtPixelDensity()
{
    Setup setup{QString()};
    setup.resize(600, 580);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    // The header is the first item of the main layout and the logo the first item of the header,
    // as initialState() checks.
    QWidget *logo = setup.layout()->itemAt(0)->layout()->itemAt(0)->widget();
    QVERIFY(logo);
    // The logo's place in the dialog's own coordinates, in logical pixels; the grabs below are cut
    // out with it.
    const QRect area(logo->mapTo(&setup, QPoint(0, 0)), logo->size());
    const auto renderedAt = [&setup](qreal ratio) {
        // The image has the dialog's size in real pixels: 600 x 580 becomes 1200 x 1160 at a ratio
        // of 2. Setting the ratio on it lets the dialog go on painting in logical coordinates.
        QImage image(setup.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        setup.render(&image);
        return image;
    };
    // copy() counts real pixels, so position and size are both doubled: a corner at (24, 20) moves
    // to (48, 40) and 56 x 56 becomes 112 x 112.
    const QImage twice = renderedAt(2).copy(QRect(area.topLeft() * 2, area.size() * 2));
    // The counterexample: painted at single density and then enlarged, as a logo kept at only 56
    // pixels would look.
    const QImage enlarged = renderedAt(1).copy(area).scaled(area.size() * 2, Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation);
    // The logo itself at 112 pixels on the window's colour.
    QImage reference(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // The logo's transparent parts show the window behind them, so the reference needs the same
    // ground to be comparable.
    reference.fill(setup.palette().color(QPalette::Window));
    {
        // The painter lives in its own block because it has to finish before the image is read.
        QPainter painter(&reference);
        painter.drawImage(
            0, 0,
            QImage(QStringLiteral(":/setup/orvelle.png"))
                .scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const double sharp = meanDifference(twice, reference);
    const double blurred = meanDifference(enlarged, reference);
    // The first limit asks for a close match, the second proves that the measure can tell the two
    // apart. With 0.8 for the sharp logo, the enlarged one must be above 1.6.
    QVERIFY2(sharp < 1.5 && blurred > 2 * sharp,
             qPrintable(QStringLiteral("at twice the density %1, enlarged %2")
                            .arg(sharp, 0, 'f', 2)
                            .arg(blurred, 0, 'f', 2)));
}

void DialogTest::nothingClipped_data()
{
    QTest::addColumn<QString>("expectedVersion");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QRect>("screen"); // the work area
    QTest::addColumn<int>("titleBar");

    // Long enough to need more than one line at the dialog's width, which makes the status label
    // grow.
    const QString twoLines = QStringLiteral(
        "Orvelle 1.5.1 is installed, but some of its files are missing or changed. Repair "
        "installs it again from this installer.");
    const QRect netbook(0, 0, 1024, 600);
    // 1366 x 768 at 200 %: 683 x 384, less a desktop's top bar of 32 and a title bar of 38.
    const QRect small(0, 32, 683, 352);
    QTest::newRow("installation") << QString() << QString() << netbook << 0;
    QTest::newRow("installation, a long status") << QString() << twoLines << netbook << 0;
    QTest::newRow("self-update, a long status")
        << QStringLiteral("1.5.1") << twoLines << netbook << 0;
    QTest::newRow("small screen, installation") << QString() << QString() << small << 38;
    QTest::newRow("small screen, a long status") << QString() << twoLines << small << 38;
    QTest::newRow("small screen, self-update, a long status")
        << QStringLiteral("1.5.1") << twoLines << small << 38;
}

// At its minimum size, and at the size chosen for the smallest screen, every part of the dialog
// lies inside it and has the room its content needs.
void DialogTest::nothingClipped()
{
    QFETCH(QString, expectedVersion);
    QFETCH(QString, status);
    QFETCH(QRect, screen);
    QFETCH(int, titleBar);

    Setup setup{expectedVersion};
    SetupProbe probe(setup);
    // The status set during construction is replaced, by nothing in the rows without a long text.
    probe.statusLabel()->setText(status);
    // Details and the progress bar are hidden at first. Showing them gives the fullest dialog, the
    // one that needs the most height.
    probe.detailsButton()->show();
    probe.progressBar()->show();
    // Qt does not let a window with a layout shrink below the layout's minimum, so asking for 1 x
    // 1 yields the smallest size the dialog allows.
    const QList<QSize> sizes = {::dialogSize(screen), QSize(1, 1)};
    for (const QSize &size : std::as_const(sizes)) {
        setup.resize(size);
        setup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setup));
        // Layout changes can still wait in the event queue after a resize, above all in the second
        // round, when the window is already up. They are handled before anything is measured.
        QCoreApplication::processEvents();
        // The title bar comes on top of the dialog's own height. On the small screen that leaves
        // 352 - 38 = 314 pixels.
        QVERIFY2(setup.width() <= screen.width() && setup.height() <= screen.height() - titleBar,
                 qPrintable(QStringLiteral("%1 x %2").arg(setup.width()).arg(setup.height())));
        const QList<QWidget *> parts = setup.findChildren<QWidget *>();
        for (QWidget *part : parts) {
            // Hidden parts take no room, and a child that is a window of its own does not lie
            // inside the dialog.
            if (!part->isVisibleTo(&setup) || part->isWindow())
                continue;
            const QRect inDialog(part->mapTo(&setup, QPoint(0, 0)), part->size());
            // A widget without a minimum hint reports a negative height, which any real height
            // satisfies.
            int needed = part->minimumSizeHint().height();
            // The height of wrapped text depends on the width it really got, so it is asked for at
            // that width; the minimum hint alone could be too small.
            if (part->hasHeightForWidth())
                needed = std::max(needed, part->heightForWidth(part->width()));
            auto *label = qobject_cast<QLabel *>(part);
            const QString where = QStringLiteral("%1 \"%2\" in %3 x %4: %5 high, needs %6")
                                      .arg(QString::fromLatin1(part->metaObject()->className()),
                                           label ? label->text() : part->objectName())
                                      .arg(setup.width())
                                      .arg(setup.height())
                                      .arg(part->height())
                                      .arg(needed);
            QVERIFY2(setup.rect().contains(inDialog), qPrintable(where));
            QVERIFY2(part->height() >= needed, qPrintable(where));
        }
    }
}

void DialogTest::closesWhenIdle_data()
{
    QTest::addColumn<int>("way");
    // The numbers are the cases of the switch in closesWhenIdle(); a new way needs an entry in
    // both.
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
    // The spies only record signals sent after they are attached, so they come before the dialog
    // is closed.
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
    // All three ways have to end in the same single rejection. A second signal would make a
    // listener react twice.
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
    // The markup would read "bold & x" if it were rendered, so comparing it unchanged shows that
    // it is not.
    probe.setDetails(markup);
    QVERIFY(probe.detailsButton()->isVisible());

    // The box exists only while the click below is running, so its properties are copied here and
    // compared afterwards.
    struct Seen {
        bool shown = false;
        QString text, title, textAfterChange;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget *parent = nullptr;
    };
    // Shared, because the callback is copied from poll to poll and each copy has to write to the
    // same record.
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
    // The poll is already armed. This click returns only after the callback has closed the box.
    QTest::mouseClick(probe.detailsButton(), Qt::LeftButton);

    // Checked first, because without a box the record holds nothing but its defaults and the
    // comparisons below would mislead.
    QVERIFY2(seen->shown, "no message box appeared");
    QCOMPARE(seen->text, markup);
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->title, QStringLiteral("Package service"));
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen->parent, &setup);
    QCOMPARE(seen->textAfterChange, markup);
    // Closing the box must leave the dialog itself open.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(setup.isVisible());
}

void DialogTest::detailsStored_data()
{
    // Letters from a to z in turn, so that a cut at the wrong end shows: the last 8192 of 10000
    // characters start at index 1808, and 1808 % 26 = 14 makes that an o instead of an a.
    QString longText;
    for (int i = 0; i < 10000; ++i)
        longText.append(QChar(u'a' + i % 26));

    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("10000 characters") << longText << longText.left(8192);
    // Trimmed first, then cut: blanks in front do not use up the 8192.
    QTest::newRow("blanks around long text")
        << QStringLiteral("  \n") + longText + QStringLiteral(" \t") << longText.left(8192);
    // The limit itself: a text of this length must come through whole.
    QTest::newRow("exactly 8192") << longText.left(8192) << longText.left(8192);
    // Nothing is left after trimming, so there are no details and the button stays hidden.
    QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << QString();
}

void DialogTest::detailsStored()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    Setup setup{QString()};
    SetupProbe probe(setup);

    probe.setDetails(text);
    // The lengths go first, so a wrong cut is reported as two numbers before two very long texts
    // are compared.
    QCOMPARE(probe.details().size(), stored.size());
    QCOMPARE(probe.details(), stored);
    QCOMPARE(probe.detailsButton()->isHidden(), stored.isEmpty());
}

void DialogTest::temporaryDirectory()
{
    // On the heap, so that the dialog can be destroyed in the middle of the test and its traces
    // looked for afterwards.
    auto setup = std::make_unique<Setup>(QString());
    SetupProbe probe(*setup);
    QVERIFY(probe.tempDir().isValid());
    // The path is kept as a string of its own, since the probe must not be used once the dialog is
    // gone.
    const QString directory = probe.tempDir().path();
    const QFileInfo info(directory);
    QVERIFY(info.isDir());
    // Canonical paths resolve symbolic links, so the comparison also holds where the system's
    // temporary directory is reached through one.
    QCOMPARE(info.dir().canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    // Only the beginning is compared; it comes from the application name set in initTestCase().
    QVERIFY2(info.fileName().startsWith(QStringLiteral("Orvelle Setup-")), qPrintable(directory));

    setup->readPackage();
    const QString package = QDir(directory).filePath(QStringLiteral("orvelle.deb"));
    QCOMPARE(probe.packagePath(), package);
    QVERIFY(QFileInfo(package).isFile());
    // The same size as the embedded resource means that the package was written out in full.
    QCOMPARE(QFileInfo(package).size(), QFileInfo(QStringLiteral(":/setup/orvelle.deb")).size());

    setup.reset();
    // The file is checked as well as the directory, and it was seen to exist above, so the removal
    // is proven for a directory that was not empty.
    QVERIFY(!QFileInfo::exists(package));
    QVERIFY(!QFileInfo::exists(directory));
}

void DialogTest::readingStartedAtOnce()
{
    // Started while the dialog is built, with the fixed paths: the carried package, read by
    // the machine's own dpkg tools.
    Setup setup(QString(), Setup::Reading::AtOnce);
    SetupProbe probe(setup);
    // The reading has already been started by the constructor; once this call returns, its results
    // have to be in place.
    setup.readPackage();
    QCOMPARE(probe.packageValid(), true);
    QCOMPARE(probe.packageVersionLabel()->text(), probe.packageVersion());
    // Without this the comparison above would also pass with label and version both empty.
    QVERIFY(!probe.packageVersion().isEmpty());
    QCOMPARE(probe.packagePath(),
             QDir(probe.tempDir().path()).filePath(QStringLiteral("orvelle.deb")));
    QCOMPARE(QFileInfo(probe.packagePath()).size(),
             QFileInfo(QStringLiteral(":/setup/orvelle.deb")).size());
}

// The macro supplies main() with a QApplication, which widgets need before the first one is built.
// The .moc file is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(DialogTest)
#include "tst_dialog.moc"
