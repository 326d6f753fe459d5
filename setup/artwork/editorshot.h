#pragma once

#include <QString>
#include <QStringList>

class QPainter;

struct EditorFonts {
    QString sans;
    QString mono;
};

// The colour themes the product ships; each has its own preview picture.
QStringList editorThemes();

// Paints the editor window in `theme` at its logical size of 1920 x 1080; scale the painter for
// HiDPI copies. Returns false for an unknown theme.
bool paintEditorShot(QPainter &painter, const EditorFonts &fonts, const QString &theme);
