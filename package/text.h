#pragma once

#include <QLocale>
#include <QString>

// German when the locale's language is German, English otherwise. The locale is read anew at
// every call, so there is nothing to keep in sync and no catalogue to ship.
inline QString T(const char *german, const char *english)
{
    return QString::fromUtf8(QLocale().language() == QLocale::German ? german : english);
}

// A size as the dialog shows it everywhere: IEC units, two decimals, the locale's separator.
inline QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

// A value the dialog could not learn.
inline QString unknownText()
{
    return T("Unbekannt", "Unknown");
}
