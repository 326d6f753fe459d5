#include "common/setupprobe.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>

// Prints what the dialog read from the carried package and the MD5 of each carried file, one
// "key value" line each, for build_vendorassets to compare with the files it configured.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Setup setup{QString()};
    // The installed state plays no part here; this machine's package database stays out of it.
    setup.paths.dpkgQuery = QStringLiteral("/bin/false");
    setup.readPackage();
    const SetupProbe probe(setup);

    QTextStream out(stdout);
    out << "package-version " << probe.packageVersionLabel()->text() << '\n';
    out << "package-valid " << (probe.packageValid() ? "true" : "false") << '\n';
    out << "configured-version " << ORVELLE_PACKAGE_VERSION << '\n';
    for (const char *name : {"orvelle.deb", "orvelle.png", "orvelle@2x.png", "editor.png"}) {
        QFile file(QStringLiteral(":/setup/") + QLatin1String(name));
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!file.open(QIODevice::ReadOnly)) {
            out << name << " absent\n";
            continue;
        }
        md5.addData(&file);
        out << name << ' ' << md5.result().toHex() << '\n';
    }
    return 0;
}
