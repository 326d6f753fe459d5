#include "installedfiles.h"

#include "run.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace
{
// dpkg-deb hashes nothing itself: it unpacks the data member, and the tar stream is read here.
const int readBound = 300000;

// One entry of a tar stream, as dpkg-deb --fsys-tarfile writes it (GNU or POSIX headers).
class TarReader
{
public:
    // Regular files by their digest, links by their target, each under its path without "./";
    // and every path the stream holds, directories included.
    QHash<QString, QByteArray> files;
    QHash<QString, QByteArray> links;
    QSet<QString> paths;

    void feed(const QByteArray &bytes)
    {
        pending += bytes;
        qsizetype offset = 0;
        while (!ended) {
            const qsizetype available = pending.size() - offset;
            if (remaining > 0) {
                if (available == 0)
                    break;
                const qint64 take = qMin<qint64>(remaining, available);
                consume(pending.constData() + offset, take);
                offset += take;
                remaining -= take;
                if (remaining == 0)
                    endEntry();
            } else if (padding > 0) {
                if (available == 0)
                    break;
                const qint64 skip = qMin<qint64>(padding, available);
                offset += skip;
                padding -= skip;
            } else {
                if (available < 512)
                    break;
                header(pending.constData() + offset);
                offset += 512;
            }
        }
        pending.remove(0, offset);
    }

    // The stream held whole entries up to its end blocks.
    bool complete() const { return ended && !broken; }

private:
    enum class Kind { Skipped, File, LongName, LongLink, Extended };

    static QByteArray field(const char *start, int size)
    {
        return QByteArray(start, qstrnlen(start, size));
    }

    void header(const char *block)
    {
        if (std::all_of(block, block + 512, [](char c) { return c == 0; })) {
            ended = true;
            return;
        }
        bool ok = false;
        // Sizes of 8 GiB and more use GNU's binary form, which no package of ours needs.
        const qint64 size = field(block + 124, 12).trimmed().toLongLong(&ok, 8);
        if (!ok || size < 0) {
            broken = ended = true;
            return;
        }
        QByteArray name = field(block, 100);
        const QByteArray prefix = field(block + 345, 155);
        if (field(block + 257, 5) == "ustar" && !prefix.isEmpty())
            name = prefix + '/' + name;
        if (!longName.isEmpty())
            name = std::exchange(longName, QByteArray());
        QByteArray target = field(block + 157, 100);
        if (!longLink.isEmpty())
            target = std::exchange(longLink, QByteArray());
        path = normalized(name);
        paths.insert(path);

        kind = Kind::Skipped;
        switch (block[156]) {
        case '0':
        case '\0':
        case '7':
            kind = Kind::File;
            hash.reset();
            break;
        case '1':
            // A hard link has the content of the file it names, which came before it.
            files.insert(path, files.value(normalized(target)));
            break;
        case '2':
            links.insert(path, target);
            break;
        case 'L':
            kind = Kind::LongName;
            break;
        case 'K':
            kind = Kind::LongLink;
            break;
        case 'x':
            kind = Kind::Extended;
            break;
        default:
            break; // directories and the rest
        }
        data.clear();
        remaining = size;
        padding = (512 - size % 512) % 512;
        if (remaining == 0)
            endEntry();
    }

public:
    static QString normalized(const QByteArray &name)
    {
        QString result = QString::fromUtf8(name);
        while (result.startsWith(QLatin1String("./")))
            result.remove(0, 2);
        while (result.startsWith(u'/'))
            result.remove(0, 1);
        while (result.endsWith(u'/')) // a directory's, in the stream
            result.chop(1);
        return result;
    }

private:
    void consume(const char *bytes, qint64 size)
    {
        if (kind == Kind::File)
            hash.addData(QByteArrayView(bytes, size));
        else if (kind != Kind::Skipped && data.size() < 65536)
            data.append(bytes, size);
    }

    void endEntry()
    {
        switch (kind) {
        case Kind::File:
            files.insert(path, hash.result());
            break;
        case Kind::LongName:
            longName = field(data.constData(), int(data.size()));
            break;
        case Kind::LongLink:
            longLink = field(data.constData(), int(data.size()));
            break;
        case Kind::Extended:
            // Records of "<length> <key>=<value>\n"; only the names matter here.
            for (const QByteArray &record : data.split('\n')) {
                const QByteArray entry = record.mid(record.indexOf(' ') + 1);
                if (entry.startsWith("path="))
                    longName = entry.mid(5);
                else if (entry.startsWith("linkpath="))
                    longLink = entry.mid(9);
            }
            break;
        case Kind::Skipped:
            break;
        }
        kind = Kind::Skipped;
    }

    QByteArray pending;
    QByteArray data;
    QByteArray longName;
    QByteArray longLink;
    QString path;
    Kind kind = Kind::Skipped;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 remaining = 0;
    qint64 padding = 0;
    bool ended = false;
    bool broken = false;
};

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}

QByteArray linkTarget(const QString &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length =
        ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return length < 0 ? QByteArray() : buffer.left(length);
}

bool configuration(const QString &path)
{
    return path.startsWith(QLatin1String("etc/"));
}
} // namespace

CarriedFiles readCarriedFiles(const QString &packageResource, const QString &dpkgDeb)
{
    CarriedFiles result;
    QFile carried(packageResource);
    if (!carried.open(QIODevice::ReadOnly))
        return result;
    const QByteArray package = carried.readAll();

    QProcess unpack;
    unpack.setProcessEnvironment(toolEnvironment());
    unpack.start(dpkgDeb, {QStringLiteral("--fsys-tarfile"), QStringLiteral("/dev/stdin")});
    if (!unpack.waitForStarted(5000))
        return result;
    // Written while the stream is read: both pipes are far smaller than the package.
    unpack.write(package);
    unpack.closeWriteChannel();
    TarReader tar;
    const QDeadlineTimer deadline(readBound);
    while (unpack.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        unpack.waitForReadyRead(int(qMin<qint64>(1000, deadline.remainingTime())));
        tar.feed(unpack.readAllStandardOutput());
    }
    if (unpack.state() != QProcess::NotRunning) {
        unpack.kill();
        unpack.waitForFinished(1000);
        return result;
    }
    tar.feed(unpack.readAllStandardOutput());
    if (unpack.exitStatus() != QProcess::NormalExit || unpack.exitCode() != 0 || !tar.complete())
        return result;
    result.files = std::move(tar.files);
    result.links = std::move(tar.links);
    result.paths = std::move(tar.paths);
    result.read = true;
    return result;
}

InstalledFiles compareInstalledFiles(const CarriedFiles &carried, const QString &root,
                                     const QString &fileList)
{
    InstalledFiles result;
    if (!carried.read)
        return result;
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    for (auto file = carried.files.cbegin(); file != carried.files.cend(); ++file) {
        if (!configuration(file.key()) && fileDigest(base + file.key()) != file.value())
            result.differing << u'/' + file.key();
    }
    for (auto link = carried.links.cbegin(); link != carried.links.cend(); ++link) {
        if (!configuration(link.key()) && linkTarget(base + link.key()) != link.value())
            result.differing << u'/' + link.key();
    }
    // What another package brought besides (its maintainer scripts' doings are beyond this).
    QFile listed(fileList);
    if (!listed.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : listed.readAll().split('\n')) {
        const QString path = TarReader::normalized(line);
        if (!path.isEmpty() && path != QLatin1String(".") && !carried.paths.contains(path) &&
            !configuration(path))
            result.differing << u'/' + path;
    }
    result.differing.sort();
    result.differing.removeDuplicates();
    result.compared = true;
    return result;
}
