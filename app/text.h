#pragma once

#include <QLocale>
#include <QString>

// German when the locale's language is German, English otherwise. The locale is read anew at
// every call, so there is nothing to keep in sync and no catalogue to ship.
inline QString T(const char *german, const char *english)
{
    return QString::fromUtf8(QLocale().language() == QLocale::German ? german : english);
}
