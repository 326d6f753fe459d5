/*
 * Compares the files a package carries with those on disk. readCarriedFiles runs dpkg-deb twice,
 * for the control and the data member, and feeds each tar stream to a TarReader, which turns
 * headers and data into entries with type, mode, link target and SHA-256. compareInstalledFiles
 * then checks each entry under a root folder and adds paths that dpkg's file list names but the
 * package does not carry. Paths are compared without leading or trailing slashes, so every source
 * goes through TarReader::normalized. A failure at any stage leaves the result's read or compared
 * flag unset, and callers must look at it before the lists.
 */
#include "installedfiles.h"

#include "controlfields.h"
#include "run.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// dpkg-deb hashes nothing itself: it unpacks the data member, and the tar stream is read here.
const int readBound = 300000;
// What a sparse file may expand to, and its map's size: far beyond any package of ours.
const qint64 sparseBound = qint64(64) << 20;
// Bytes of an entry's data held in memory: a long-name or pax record above this fails the stream,
// while the content kept of a file is cut here.
const qsizetype keptBound = 65536;

// A tar text field that fills its whole width has no NUL at its end, so the length is bounded by
// the field as well as by a NUL.
QByteArray field(const char *start, int size)
{
    return QByteArray(start, qstrnlen(start, size));
}

// An octal number as tar writes it (NUL or space ended), or GNU's base-256 form; nothing when
// it is malformed or does not fit.
std::optional<qint64> number(const char *start, int size)
{
    // Read as unsigned, because char may be signed and the marker 0x80 would then compare as
    // negative.
    const auto byte = [start](int i) { return uchar(start[i]); };
    qint64 value = 0;
    if (byte(0) & 0x80) {
        if (byte(0) != 0x80)
            return std::nullopt; // negative, or wider than 63 bits
        for (int i = 1; i < size; ++i) {
            // Tested before the shift, so that no bit is lost. The bytes 80 00 ... 01 00 give 1,
            // then 256.
            if (value > (std::numeric_limits<qint64>::max() >> 8))
                return std::nullopt;
            value = (value << 8) | byte(i);
        }
        return value;
    }
    int i = 0;
    while (i < size && byte(i) == ' ')
        ++i;
    bool digits = false;
    for (; i < size && byte(i) >= '0' && byte(i) <= '7'; ++i) {
        // The same test for three bits a digit. "0000644" and a NUL give 6 * 64 + 4 * 8 + 4 = 420.
        if (value > (std::numeric_limits<qint64>::max() >> 3))
            return std::nullopt;
        value = (value << 3) | (byte(i) - '0');
        digits = true;
    }
    for (; i < size; ++i) {
        if (byte(i) != ' ' && byte(i) != 0)
            return std::nullopt;
    }
    // A blank field is no number rather than 0, so a header without a size or a mode is refused.
    if (!digits)
        return std::nullopt;
    return value;
}

bool checksumRight(const char *block)
{
    // The checksum is the sum of the header's 512 unsigned bytes, with its own eight bytes counted
    // as blanks, because it is computed before it is stored.
    const std::optional<qint64> stored = number(block + 148, 8);
    qint64 sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : uchar(block[i]);
    return stored && *stored == sum;
}
} // namespace

TarReader::TarReader(const QSet<QByteArray> &kept) : keep(kept) {}

// Gives one key to the spellings that tar, conffiles and dpkg's list use: "./usr/bin/" and
// "/usr/bin" both become "usr/bin", and "./", "/." and "." become empty, which stands for the root
// folder.
QByteArray TarReader::normalized(QByteArray name)
{
    while (name.startsWith("./") || name.startsWith('/'))
        name.remove(0, name.startsWith('/') ? 1 : 2);
    while (name.endsWith('/')) // a directory's, in the stream
        name.chop(1);
    return name == "." ? QByteArray() : name;
}

// Takes the stream in pieces of any length. An entry passes through three states, tested in this
// order: its data while remaining is above 0, then the padding to a full block, then the next
// header. With 700 bytes of data that is 512 of header, 700 of data and 324 of padding.
void TarReader::feed(QByteArrayView bytes)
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
            // Consuming the data can end the stream by failing; the refused entry must then not be
            // recorded.
            if (remaining == 0 && !ended)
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
    // Data and padding are used up as they come, so while the stream goes on only an incomplete
    // header, under 512 bytes, waits for the next call.
    pending.remove(0, offset);
}

void TarReader::header(const char *block)
{
    // Must come before the checksum test, which a block of zeros fails because its checksum field
    // is blank. The first such block ends the reading.
    if (std::all_of(block, block + 512, [](char c) { return c == 0; })) {
        ended = true;
        // Names announced for an entry that never came: the stream was cut.
        broken = broken || !longName.isEmpty() || !longLink.isEmpty() || paxSize;
        return;
    }
    std::optional<qint64> size = number(block + 124, 12);
    const std::optional<qint64> mode = number(block + 100, 8);
    if (!checksumRight(block) || !size || !mode)
        return fail();
    kind = block[156];
    data.clear();
    dataKind = Data::None;
    if (kind == 'L' || kind == 'K' || kind == 'x' || kind == 'g') {
        // Records about the next entry: whatever they announce waits for it.
        dataKind = Data::Meta;
        if (*size > keptBound)
            return fail();
    } else {
        // ustar's prefix field; GNU's header ("ustar  \0") holds times there instead.
        QByteArray name = field(block, 100);
        const bool ustar = QByteArrayView(block + 257, 8) == QByteArrayView("ustar\0"
                                                                            "00",
                                                                            8);
        const QByteArray prefix = field(block + 345, 155);
        // The name is settled in rising precedence: the header's own with its prefix, then a long
        // name from an 'L' or pax record, then the sparse file's real name, since GNU tar puts a
        // made-up path in the header and the path record of a sparse file. Each exchange also
        // empties the announced value, or it would name the following entry too.
        if (ustar && !prefix.isEmpty())
            name = prefix + '/' + name;
        if (!longName.isEmpty())
            name = std::exchange(longName, QByteArray());
        if (!sparseName.isEmpty())
            name = std::exchange(sparseName, QByteArray());
        entry = CarriedEntry();
        entry.target = field(block + 157, 100);
        if (!longLink.isEmpty())
            entry.target = std::exchange(longLink, QByteArray());
        // The pax size replaces the header's, whose octal digits cannot express 8 GiB or more.
        // remaining and padding below must be computed from the one that holds.
        if (paxSize)
            size = std::exchange(paxSize, std::nullopt);
        entry.mode = uint(*mode & 07777);
        path = normalized(name);
        sparse = Sparse();
        if (!sparseVersion.isEmpty()) {
            // GNU's sparse files in pax, format 1.0: a map before the data.
            if (sparseVersion != "1.0" || !sparseSize || *sparseSize > sparseBound ||
                (kind != '0' && kind != '\0'))
                return fail();
            sparse.active = true;
            sparse.realSize = *std::exchange(sparseSize, std::nullopt);
            sparseVersion.clear();
        }
        switch (kind) {
        case '0':
        case '\0':
        case '7':
            entry.type = '0';
            dataKind = Data::File;
            hash.reset();
            break;
        case '1': {
            // A hard link has the content of the file it names, which came before it.
            const auto linked = entries.constFind(normalized(entry.target));
            // Hard links are stored as copies of the file's entry, type '0' included, so a link to
            // an earlier link resolves too. A target that is absent or comes later fails the
            // stream.
            if (linked == entries.cend() || linked->type != '0')
                return fail();
            entries.insert(path, *linked);
            if (keep.contains(path))
                contents.insert(path, contents.value(linked.key()));
            break;
        }
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
            entry.type = kind;
            // Only a symbolic link's target is compared later.
            if (kind != '2')
                entry.target.clear();
            entries.insert(path, entry);
            break;
        default:
            return fail(); // GNU's own sparse and multi-volume forms, and the unknown
        }
    }
    remaining = *size;
    // The outer remainder turns 512 into 0 when the data fills its blocks exactly: size 1024 needs
    // no padding, size 700 needs 324.
    padding = (512 - *size % 512) % 512;
    // feed ends an entry only after consuming data, so one without data has to be ended here. An
    // empty file gets its digest, that of no bytes, this way.
    if (remaining == 0)
        endEntry();
}

// Holes of a sparse file are absent from the stream but read as zeros from disk, so they must
// enter the digest for the two to agree.
void TarReader::hashZeros(qint64 count)
{
    static const QByteArray zeros(65536, '\0');
    while (count > 0) {
        const qint64 take = qMin<qint64>(count, zeros.size());
        hash.addData(QByteArrayView(zeros.constData(), take));
        count -= take;
    }
}

// Works in two phases over pieces of any length: it collects the map in data until it is complete,
// then hashes the chunks with zeros for the gaps between them. False means that the map is
// malformed or does not fit the data, and the caller fails the stream.
bool TarReader::consumeSparse(const char *bytes, qint64 size)
{
    if (!sparse.mapRead) {
        data.append(bytes, size);
        if (data.size() > keptBound)
            return false;
        // "<count>\n" then "<offset>\n<size>\n" for each chunk, then zeros to a block's end;
        // read once all its lines are there.
        sparse.mapLines += std::count(bytes, bytes + size, '\n');
        // Not even the count's line is complete yet; the next piece is appended to data and tried
        // again.
        if (sparse.mapLines == 0)
            return true;
        const std::optional<qint64> count = decimalCount(data.left(data.indexOf('\n')));
        if (!count || *count > keptBound)
            return false;
        // One line for the count and two for each chunk: "2\n0\n4096\n8192\n100\n" has count 2 and
        // needs 5 lines.
        if (sparse.mapLines < 1 + 2 * *count)
            return true;
        const QList<QByteArray> lines = data.split('\n');
        qint64 end = 0;
        qint64 mapped = 0;
        for (qint64 i = 0; i < *count; ++i) {
            const std::optional<qint64> offset = decimalCount(lines[1 + 2 * i]);
            const std::optional<qint64> length = decimalCount(lines[2 + 2 * i]);
            // Chunks must ascend without overlapping and end within the real size, so that the
            // data phase can hash straight through. Subtracting from realSize avoids the overflow
            // that offset plus length could cause.
            if (!offset || !length || *offset < end || *length > sparse.realSize ||
                *offset > sparse.realSize - *length)
                return false;
            end = *offset + *length;
            mapped += *length;
            sparse.chunks.append({*offset, *length});
        }
        qint64 mapEnd = 0;
        for (qint64 i = 0; i <= 2 * *count; ++i)
            mapEnd += lines[i].size() + 1;
        // The 18 bytes of the example above round up to one block of 512. The check that follows
        // needs the entry's full size: data holds every piece so far, and remaining still includes
        // the current one because feed subtracts it after consume, hence the minus size. For the
        // example it must be 512 + 4096 + 100 = 4708.
        mapEnd = (mapEnd + 511) / 512 * 512;
        // What the header counts must be the map and the chunks, neither more nor less.
        if (mapEnd + mapped != data.size() + remaining - size)
            return false;
        sparse.mapRead = true;
        // This piece may reach past the map or stop within its padding. Either rest holds the
        // first file data, or mapBytes counts the padding still to skip; they are never both above
        // 0. The nested call goes straight to the data phase, as mapRead is set.
        const QByteArray rest = data.mid(qMin<qint64>(mapEnd, data.size()));
        sparse.mapBytes = qMax<qint64>(0, mapEnd - data.size());
        data.clear();
        return rest.isEmpty() || consumeSparse(rest.constData(), rest.size());
    }
    while (size > 0) {
        if (sparse.mapBytes > 0) {
            const qint64 skip = qMin(sparse.mapBytes, size);
            sparse.mapBytes -= skip;
            bytes += skip;
            size -= skip;
            continue;
        }
        // Data is left although all chunks are full.
        if (sparse.chunk >= sparse.chunks.size())
            return false;
        const auto [offset, length] = sparse.chunks[sparse.chunk];
        // The gap before a chunk. With chunks 0+4096 and 8192+100, 4096 zeros are hashed once the
        // second chunk's first bytes arrive.
        if (sparse.position < offset) {
            hashZeros(offset - sparse.position);
            sparse.position = offset;
        }
        const qint64 take = qMin(length - sparse.inChunk, size);
        hash.addData(QByteArrayView(bytes, take));
        sparse.inChunk += take;
        sparse.position += take;
        bytes += take;
        size -= take;
        // Also passes over an empty chunk between others: it takes nothing and the loop goes on to
        // the next with the same bytes.
        if (sparse.inChunk == length) {
            ++sparse.chunk;
            sparse.inChunk = 0;
        }
    }
    return true;
}

void TarReader::consume(const char *bytes, qint64 size)
{
    if (dataKind == Data::File && sparse.active) {
        if (!consumeSparse(bytes, size))
            fail();
        return;
    }
    if (dataKind == Data::File) {
        // The digest covers the whole file, even where the kept content is cut.
        hash.addData(QByteArrayView(bytes, size));
        if (keep.contains(path) && data.size() < keptBound)
            data.append(bytes, qMin<qint64>(size, keptBound - data.size()));
    } else if (dataKind == Data::Meta) {
        data.append(bytes, size);
    }
}

// Parses a pax header's records into the fields that the next header call takes up. In "12
// path=a/b\n" the 12 counts its own two digits, the blank, the eight characters of the record and
// the newline.
void TarReader::takeExtended()
{
    // Records of "<length> <key>=<value>\n", the length counting the whole record.
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype space = data.indexOf(' ', at);
        const std::optional<qint64> length =
            space < 0 ? std::nullopt : decimalCount(data.mid(at, space - at));
        // The length must reach past the blank, stay within the data and land on a newline;
        // otherwise the following record would be read from a wrong place.
        if (!length || *length <= space - at || *length > data.size() - at ||
            data[at + *length - 1] != '\n')
            return fail();
        const QByteArray record = data.mid(space + 1, at + *length - space - 2);
        at += *length;
        const qsizetype equals = record.indexOf('=');
        if (equals < 0)
            return fail();
        const QByteArray key = record.left(equals);
        const QByteArray value = record.mid(equals + 1);
        if (key == "path") {
            longName = value;
        } else if (key == "linkpath") {
            longLink = value;
        } else if (key == "size") {
            if (!(paxSize = decimalCount(value)))
                return fail();
        } else if (key == "GNU.sparse.name") {
            sparseName = value;
        } else if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") {
            if (!(sparseSize = decimalCount(value)))
                return fail();
        } else if (key == "GNU.sparse.major") {
            // Major is put in front and minor behind, so "1" and "0" make "1.0" in whichever order
            // the records come.
            sparseVersion.prepend(value);
        } else if (key == "GNU.sparse.minor") {
            sparseVersion.append('.' + value);
        } else if (key.startsWith("GNU.sparse.")) {
            // A version other than "1.0" makes the next header refuse the entry.
            sparseVersion = "0"; // the older sparse forms, which nothing here writes
        }
    }
}

// Runs once an entry's data is complete, and from header when there is none. A file is recorded
// only here, when its digest is final; records such as long names are decoded for the entry that
// follows.
void TarReader::endEntry()
{
    switch (dataKind) {
    case Data::File:
        if (sparse.active) {
            // GNU tar ends the map with an empty chunk at the file's end.
            while (sparse.chunk < sparse.chunks.size() && sparse.chunks[sparse.chunk].second == 0)
                ++sparse.chunk;
            // The map must have been read whole and every chunk filled, or the digest would be
            // that of a shorter file.
            if (!sparse.mapRead || sparse.chunk != sparse.chunks.size() || sparse.mapBytes > 0)
                return fail();
            // The hole at the file's end. With real size 10000 and the last data ending at 4096,
            // 5904 zeros are still to be hashed.
            hashZeros(sparse.realSize - sparse.position);
        }
        entry.digest = hash.result();
        entries.insert(path, entry);
        if (keep.contains(path))
            contents.insert(path, data);
        break;
    case Data::Meta:
        if (kind == 'L')
            longName = field(data.constData(), int(data.size()));
        else if (kind == 'K')
            longLink = field(data.constData(), int(data.size()));
        else if (kind == 'x')
            takeExtended();
        break; // a global pax header says nothing of a name
    case Data::None:
        break;
    }
    data.clear();
    dataKind = Data::None;
}

namespace
{
// Runs dpkg-deb with the option (--fsys-tarfile, --ctrl-tarfile) over the package, which it
// reads from standard input, and the tar stream it writes through reader.
bool readMember(const QByteArray &package, const QString &dpkgDeb, const QString &option,
                TarReader &reader)
{
    QProcess unpack;
    unpack.setProcessEnvironment(toolEnvironment());
    unpack.start(dpkgDeb, {option, QStringLiteral("/dev/stdin")});
    if (!unpack.waitForStarted(5000))
        return false;
    // Written while the stream is read: both pipes are far smaller than the package.
    unpack.write(package);
    unpack.closeWriteChannel();
    const QDeadlineTimer deadline(readBound);
    // Each wait lasts a second at most, so the overall deadline is looked at even while dpkg-deb
    // is silent.
    while (unpack.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        unpack.waitForReadyRead(int(qMin<qint64>(1000, deadline.remainingTime())));
        reader.feed(unpack.readAllStandardOutput());
    }
    if (unpack.state() != QProcess::NotRunning) {
        unpack.kill();
        unpack.waitForFinished(1000);
        return false;
    }
    // Output that arrived between the last read and the end of the process.
    reader.feed(unpack.readAllStandardOutput());
    // Both sides must agree: dpkg-deb may fail after writing a plausible stream, and a stream can
    // stop early without an error code.
    return unpack.exitStatus() == QProcess::NormalExit && unpack.exitCode() == 0 &&
           reader.complete();
}

// Uses tar's type characters, so the result compares directly with an entry's type. A socket gives
// '?', which no entry has.
char typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return '0';
    if (S_ISLNK(mode))
        return '2';
    if (S_ISDIR(mode))
        return '5';
    if (S_ISCHR(mode))
        return '3';
    if (S_ISBLK(mode))
        return '4';
    if (S_ISFIFO(mode))
        return '6';
    return '?';
}

// A regular file's SHA-256, opened without following a link and without waiting for a writer;
// nothing when it cannot be read whole before the deadline, or is no longer the file lstat saw.
std::optional<QByteArray> fileDigest(const QByteArray &path, const struct stat &seen,
                                     const QDeadlineTimer &deadline)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat opened {
    };
    std::optional<QByteArray> digest;
    // The path may have been replaced since lstat; device and inode show whether the open file is
    // still the one whose type and mode were checked.
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray buffer(65536, Qt::Uninitialized);
        for (;;) {
            if (deadline.hasExpired())
                break;
            const ssize_t length = ::read(descriptor, buffer.data(), size_t(buffer.size()));
            if (length < 0 && errno == EINTR)
                continue;
            if (length < 0)
                break;
            // Only the end of the file yields a digest. A read error or the deadline leaves it
            // empty.
            if (length == 0) {
                digest = hash.result();
                break;
            }
            hash.addData(QByteArrayView(buffer.constData(), length));
        }
    }
    ::close(descriptor);
    return digest;
}

QByteArray linkTarget(const QByteArray &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), buffer.data(), size_t(buffer.size()));
    // readlink writes no NUL at the end, so its return value is the only measure of the target.
    return length < 0 ? QByteArray() : buffer.left(length);
}

// Whether the path under base is the carried entry.
bool same(const QByteArray &base, const QByteArray &path, const CarriedEntry &entry,
          bool configuration, const QDeadlineTimer &deadline)
{
    const QByteArray full = base + path;
    struct stat status {
    };
    if (::lstat(full.constData(), &status) != 0 || typeOf(status.st_mode) != entry.type)
        return false;
    switch (entry.type) {
    case '2':
        return linkTarget(full) == entry.target;
    // A folder only has to exist as one; its mode is not compared.
    case '5':
        return true;
    case '0':
        if ((status.st_mode & 07777) != entry.mode)
            return false;
        // A configuration file may be edited by the administrator, so its content is left out;
        // type and mode must still match.
        if (configuration)
            return true;
        // An empty result equals no digest, so a file that cannot be read counts as different.
        return fileDigest(full, status, deadline) == entry.digest;
    default:
        return (status.st_mode & 07777) == entry.mode;
    }
}
} // namespace

CarriedFiles readCarriedFiles(const QString &packageResource, const QString &dpkgDeb)
{
    CarriedFiles result;
    QFile carried(packageResource);
    if (!carried.open(QIODevice::ReadOnly))
        return result;
    const QByteArray package = carried.readAll();

    // The control member is read only for this one file, which is why its content is kept; for the
    // data member digests are enough.
    TarReader control({QByteArrayLiteral("conffiles")});
    TarReader data;
    if (!readMember(package, dpkgDeb, QStringLiteral("--ctrl-tarfile"), control) ||
        !readMember(package, dpkgDeb, QStringLiteral("--fsys-tarfile"), data))
        return result;
    // One path a line, after flags such as "remove-on-upgrade".
    for (const QByteArray &line :
         control.contents.value(QByteArrayLiteral("conffiles")).split('\n')) {
        // The path starts at the first slash: "remove-on-upgrade /etc/a.conf" gives "etc/a.conf".
        // A line without a slash is skipped.
        const QByteArray path = line.trimmed();
        const qsizetype slash = path.indexOf('/');
        if (slash >= 0)
            result.conffiles.insert(TarReader::normalized(path.mid(slash)));
    }
    result.entries = std::move(data.entries);
    result.read = true;
    return result;
}

InstalledFiles compareInstalledFiles(const CarriedFiles &carried, const QString &root,
                                     const QString &fileList, int boundMs)
{
    InstalledFiles result;
    if (!carried.read)
        return result;
    const QDeadlineTimer deadline(boundMs);
    const QByteArray encodedRoot = QFile::encodeName(root);
    // Entry keys have no leading slash, so the root must end in one before they are appended.
    const QByteArray base = encodedRoot.endsWith('/') ? encodedRoot : encodedRoot + '/';
    const auto shown = [](const QByteArray &path) { return u'/' + QFile::decodeName(path); };
    for (auto entry = carried.entries.cbegin(); entry != carried.entries.cend(); ++entry) {
        if (entry.key().isEmpty())
            continue; // the root folder
        const bool configuration = carried.conffiles.contains(entry.key());
        const bool matches = same(base, entry.key(), entry.value(), configuration, deadline);
        // Looked at before the result is used: a digest cut off by the deadline looks like a
        // mismatch, and the file must not be reported for it.
        if (deadline.hasExpired()) {
            result.timedOut = true;
            return result;
        }
        if (!matches)
            result.differing << shown(entry.key());
    }
    // What another package brought besides (its maintainer scripts' doings are beyond this).
    QFile listed(fileList);
    if (!listed.open(QIODevice::ReadOnly))
        return result;
    // Configuration files that an earlier version had stay in the list, and dpkg's status file
    // beside its info folder says which: those are the administrator's.
    const QFileInfo list(fileList);
    // dpkg keeps its lists as info/<package>.list, or info/<package>:<architecture>.list for some
    // packages, so the part before the colon is the name that the status file uses.
    QFile status(list.dir().filePath(QStringLiteral("../status")));
    const QSet<QByteArray> obsolete =
        status.open(QIODevice::ReadOnly)
            ? obsoleteConffiles(status.readAll(),
                                QFile::encodeName(list.completeBaseName().section(u':', 0, 0)))
            : QSet<QByteArray>();
    for (const QByteArray &line : listed.readAll().split('\n')) {
        // dpkg lists the root folder as "/.", which becomes empty here like the blank after the
        // last newline; both are skipped.
        const QByteArray path = TarReader::normalized(line);
        if (!path.isEmpty() && !carried.entries.contains(path) && !obsolete.contains(path))
            result.differing << shown(path);
    }
    // A path that the list names twice is reported once, and the order is the same for every run.
    result.differing.sort();
    result.differing.removeDuplicates();
    // Set last, so a timeout or an unreadable file list returns without it even when differing
    // already has paths.
    result.compared = true;
    return result;
}
