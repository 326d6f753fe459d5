#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// How the files on the system compare with those of the package the installer carries.
struct InstalledFiles {
    bool compared = false; // false when the carried package could not be read, or on timedOut
    QStringList differing; // the package's files that are missing or differ there, by path
    bool timedOut = false; // the bound passed before every path had been compared
};

// One path of a tar stream: its type as tar writes it ('0' a regular file, '2' a symbolic link,
// '5' a folder, '3', '4', '6' devices and FIFOs), its permission bits with setuid, setgid and
// sticky, a regular file's SHA-256 and a link's target.
struct CarriedEntry {
    char type = '0';
    uint mode = 0;
    QByteArray digest;
    QByteArray target;
    bool operator==(const CarriedEntry &other) const
    {
        return type == other.type && mode == other.mode && digest == other.digest &&
               target == other.target;
    }
};

// The paths the carried package installs, as bytes without the leading "/" (dpkg keeps names
// as bytes, whatever their encoding), folders too; and its configuration files.
struct CarriedFiles {
    bool read = false; // false when the package could not be read
    QHash<QByteArray, CarriedEntry> entries;
    QSet<QByteArray> conffiles;
};

// Reads a tar stream as dpkg-deb --fsys-tarfile passes it on (GNU, ustar and pax headers), fed
// in pieces of any size: the pieces' borders change nothing.
class TarReader
{
public:
    // Files named here (as in the stream, without "./") keep their first 64 KiB in contents.
    explicit TarReader(const QSet<QByteArray> &kept = {});
    void feed(QByteArrayView bytes);
    // The stream ended with its end block, every header whole and well-formed.
    bool complete() const { return ended && !broken; }
    bool failed() const { return broken; }

    QHash<QByteArray, CarriedEntry> entries;
    QHash<QByteArray, QByteArray> contents;

    // A path as the stream or dpkg's file list writes it, without "./", the leading "/" and a
    // folder's trailing "/"; the root folder is empty.
    static QByteArray normalized(QByteArray name);

private:
    enum class Data { None, File, Meta };
    void header(const char *block);
    void consume(const char *bytes, qint64 size);
    void endEntry();
    void takeExtended();
    bool consumeSparse(const char *bytes, qint64 size);
    void hashZeros(qint64 count);
    void fail() { broken = ended = true; }

    QSet<QByteArray> keep;
    QByteArray pending;
    QByteArray data; // of a meta record, or a kept file, or a sparse map
    // What the GNU 'L' and 'K' records and the pax header say of the next entry.
    QByteArray longName;
    QByteArray longLink;
    std::optional<qint64> paxSize;
    QByteArray sparseName;
    std::optional<qint64> sparseSize;
    QByteArray sparseVersion;

    char kind = 0;
    Data dataKind = Data::None;
    QByteArray path;
    CarriedEntry entry;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 remaining = 0;
    qint64 padding = 0;
    // A sparse file's: its map, where the next byte goes, and the map's own bytes still to come.
    struct Sparse {
        bool active = false;
        bool mapRead = false;
        QList<QPair<qint64, qint64>> chunks;
        qsizetype chunk = 0;
        qint64 inChunk = 0;
        qint64 position = 0;
        qint64 realSize = 0;
        qint64 mapBytes = 0;
        qint64 mapLines = 0;
    } sparse;
    bool ended = false;
    bool broken = false;
};

// Reads the carried package from the installer's own bytes, never from the extracted copy that
// the user's other processes could replace. Blocking: run it off the window's thread.
CarriedFiles readCarriedFiles(const QString &packageResource, const QString &dpkgDeb);

// Compares each path of the carried package with the one under root, without following links:
// type, link target, permission bits (folders excepted: dpkg keeps an existing folder's) and a
// regular file's content, configuration files' content excepted (it is the administrator's).
// Every path in dpkg's file list of the installed package (fileList) must be one of the carried
// package's, or a configuration file of an earlier version that dpkg's status file (../status
// from the list's folder) records as obsolete. Past boundMs the result has timedOut set. Blocking.
InstalledFiles compareInstalledFiles(const CarriedFiles &carried, const QString &root,
                                     const QString &fileList, int boundMs = 60000);
