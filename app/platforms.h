#pragma once

#include <QByteArray>
#include <QStringList>

// QT_QPA_PLATFORM names the platforms Qt tries, in order, separated by ';', each perhaps with
// ':options'. One that this Qt does not have makes Qt end the process instead of trying the
// others or picking by its own rules. So before QApplication exists, the entries whose platform
// is missing are taken out, and the variable goes when none is left.
namespace Platforms
{
// The platforms this Qt has: its static plugins and those in its plugin folders (read, not
// loaded).
QStringList available();
// The entries of `requested` whose platform is in `available` (Qt compares the names without
// regard to case), in their order, with their options, the blanks around each taken out.
QByteArray kept(const QByteArray &requested, const QStringList &available);
// Writes QT_QPA_PLATFORM back with only the available entries, or unsets it.
void dropUnavailable();
} // namespace Platforms
