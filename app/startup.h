#pragma once

#include <QRect>
#include <QSize>

// The dialog's size on a screen whose work area is `available`.
inline QSize dialogSize(const QRect &available)
{
    return {qMin(600, available.width() - 36), qMin(580, available.height() - 76)};
}
