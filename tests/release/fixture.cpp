// Two small executables for the release-file check: one that a stock desktop starts, and one
// that needs Qt's shared library and a C library newer than the oldest one supported. The first
// names its Qt's prefix as a static Qt does.
#include <cstdio>
#include <cstdlib>
#ifdef NEEDS_TOO_MUCH
#include <QString>
#endif

int main()
{
#ifdef NEEDS_TOO_MUCH
    // arc4random came with glibc 2.36.
    return int(arc4random() % 2) + int(QString::number(7).size());
#else
    std::puts("qt_prfxpath=/var/cache/orvelle-setup/qt-6.8.2+dfsg-9+deb13u2-static-0123456789ab");
    return 0;
#endif
}
