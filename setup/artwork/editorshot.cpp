/*
 * Paints a mock screenshot of a code editor onto a caller's QPainter, using fixed pixel geometry
 * and one of four built-in colour themes. A theme is looked up by its name, then a short-lived
 * painter object draws the regions in order, from title bar to status bar, each one filling its
 * own background first. The sample source text is split into coloured tokens that feed both the
 * code area and the minimap. The regions share the painter, whose font, pen and brush carry over
 * from one drawing step to the next, so each step sets what it needs. Scroll position, cursor and
 * change markers come from shared constants, while several labels and counts are literals that
 * have to agree with them.
 */
#include "editorshot.h"

#include "logo.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>

namespace
{

// The layout is in absolute pixels of a 1920 by 1080 canvas. Most positions derive from these two
// values, but some, such as the window buttons at x 1746 to 1868, are literals that have to be
// moved by hand if the width changes.
constexpr int canvasWidth = 1920;
constexpr int canvasHeight = 1080;

constexpr int titleHeight = 38;
constexpr int activityWidth = 52;
constexpr int sidebarWidth = 300;
constexpr int tabHeight = 38;
constexpr int crumbHeight = 26;
constexpr int panelHeight = 214;
constexpr int statusHeight = 24;
constexpr int gutterWidth = 70;
constexpr int minimapWidth = 112;
constexpr int scrollbarWidth = 14;
// Height of one code row. It is a qreal so that the row count in drawCode comes from a
// floating-point division before it is truncated.
constexpr qreal lineHeight = 23;
constexpr int firstVisibleLine = 24; // scrolled so the method being edited is in full view
// One-based, like the line numbers in the gutter. The cursor sits on the line that assigns
// `target`; the highlighted word, the active indent guide range and the breadcrumb are literals
// elsewhere that match this position, so they have to change together with it.
constexpr int cursorLine = 45;
// Zero-based count of characters to the left of the cursor. The line has 8 spaces and then the 6
// letters of `target`, so 14 puts the cursor right behind that word; the status bar adds one and
// shows column 15.
constexpr int cursorColumn = 14;

// The extra pixel is the border that drawSidebar paints to the right of its own width: 52 + 300 +
// 1 = 353.
constexpr int editorLeft = activityWidth + sidebarWidth + 1;
// Top of the code area below title bar, tabs and breadcrumbs: 38 + 38 + 26 = 102.
constexpr int codeTop = titleHeight + tabHeight + crumbHeight;
// The panel is stacked upwards from the bottom edge: 1080 - 24 - 214 = 842. The code area gets
// what remains between 102 and 842, which is 740 pixels.
constexpr int panelTop = canvasHeight - statusHeight - panelHeight;

// One colour scheme, filled by position in themes(). The order of the members is therefore part of
// the data: moving, adding or removing one shifts the meaning of the later values in each row, and
// since they share the type QColor the compiler does not notice.
struct Theme {
    QString name;
    bool dark;
    // Window chrome.
    QColor chrome, sidebar, editor, border, accent, statusFrom, statusTo, statusText;
    QColor uiText, uiStrong, uiDim, uiFaint, rowSelected, guide, guideActive, badge;
    QColor currentLine, selection, wordMatch, cursor, hint;
    // Version control and terminal states.
    QColor added, modified, removed, warning;
    // Syntax.
    QColor plain, keyword, string, comment, number, function, type, builtin, self, decorator,
        punctuation;
};

// Takes a plain 0xRRGGBB value. QColor::fromRgb ignores the alpha byte and yields an opaque
// colour, so the table can leave that byte out.
QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

// The list is a function-local static, built on the first call and kept until the program ends.
// That lifetime lets EditorShot hold a reference to one entry instead of a copy. Each row holds a
// name, the dark flag and 36 colours: in "night", the fifth colour, 0x7b61ff, lands in `accent`
// and the last, 0x89ddff, in `punctuation`. A row that is too short still compiles and leaves its
// last colours invalid.
const QList<Theme> &themes()
{
    // Columns follow the members of Theme.
    // clang-format off
    static const QList<Theme> all = {
        {"night", true,
         rgb(0x141722), rgb(0x181b27), rgb(0x1d212f), rgb(0x0d0f17), rgb(0x7b61ff),
         rgb(0x5548c8), rgb(0x3f4fc0), rgb(0xf4f2ff), rgb(0xc3c8d8), rgb(0xeef0f7),
         rgb(0x7a829a), rgb(0x4b5166), rgb(0x2a2f45), rgb(0x2c3144), rgb(0x444b63),
         rgb(0x3a4058), rgb(0x24293a), rgb(0x333d5c), rgb(0x2e364e), rgb(0xe6e8f0),
         rgb(0x555c74), rgb(0x8cd08a), rgb(0x5a9ce6), rgb(0xf07178), rgb(0xe5c07b),
         rgb(0xd4d8e6), rgb(0xc792ea), rgb(0xa8d88e), rgb(0x67708c), rgb(0xf7b267),
         rgb(0x82aaff), rgb(0xffcb6b), rgb(0x7fdbca), rgb(0xf07178), rgb(0xf78c6c),
         rgb(0x89ddff)},
        {"day", false,
         rgb(0xe9ebf2), rgb(0xf3f4f8), rgb(0xffffff), rgb(0xd3d7e2), rgb(0x6b4ef5),
         rgb(0x6b4ef5), rgb(0x3d6be0), rgb(0xffffff), rgb(0x3a404f), rgb(0x161922),
         rgb(0x6b7282), rgb(0xa4aab8), rgb(0xdde2f4), rgb(0xe3e6ee), rgb(0xb8becc),
         rgb(0xd9dce6), rgb(0xf3f5fb), rgb(0xcfd8f6), rgb(0xe4e8f6), rgb(0x2b2f3a),
         rgb(0xa4aab8), rgb(0x2f9e44), rgb(0x3b82f6), rgb(0xd6334a), rgb(0xb7791f),
         rgb(0x2b2f3a), rgb(0x8e3bd9), rgb(0x2e7d32), rgb(0x8a93a6), rgb(0xc25e00),
         rgb(0x2f6fd6), rgb(0xa86b00), rgb(0x0f8080), rgb(0xd1435b), rgb(0xc2571a),
         rgb(0x0e7490)},
        {"dusk", true,
         rgb(0x191513), rgb(0x1f1a17), rgb(0x25201c), rgb(0x0f0c0a), rgb(0xe88d3f),
         rgb(0xb85c2c), rgb(0x9c443c), rgb(0xfff4e8), rgb(0xd6cab8), rgb(0xf5ece0),
         rgb(0x8f8272), rgb(0x5c5248), rgb(0x382e27), rgb(0x352d27), rgb(0x554a40),
         rgb(0x4a3f36), rgb(0x2e2722), rgb(0x4a3b2f), rgb(0x3a3129), rgb(0xf5e6d0),
         rgb(0x6b5f53), rgb(0xa9c26b), rgb(0x7fa8c9), rgb(0xe86a5c), rgb(0xe8b85a),
         rgb(0xe6d9c6), rgb(0xe87d6a), rgb(0xb8c972), rgb(0x85786a), rgb(0xd98fb0),
         rgb(0x86b8a6), rgb(0xf2c05c), rgb(0x93c78a), rgb(0xf07a5a), rgb(0xf2934a),
         rgb(0xd8b894)},
        // High contrast: black ground, bright outlines, no low-contrast greys.
        {"contrast", true,
         rgb(0x000000), rgb(0x000000), rgb(0x000000), rgb(0x6f7dff), rgb(0xffd24a),
         rgb(0x000000), rgb(0x000000), rgb(0xffffff), rgb(0xffffff), rgb(0xffffff),
         rgb(0xd0d0d0), rgb(0xa8a8a8), rgb(0x1c275c), rgb(0x4a4a4a), rgb(0xa0a0a0),
         rgb(0x444444), rgb(0x161616), rgb(0x264f9a), rgb(0x2e2e2e), rgb(0xffd24a),
         rgb(0xa8a8a8), rgb(0x6bff8b), rgb(0x5cb6ff), rgb(0xff6b6b), rgb(0xffd24a),
         rgb(0xffffff), rgb(0xff9cf0), rgb(0x9df28a), rgb(0x8cc87c), rgb(0xffc27a),
         rgb(0xfff27a), rgb(0x7ae6ff), rgb(0x7affd6), rgb(0xff8a8a), rgb(0xffb07a),
         rgb(0xd0d0d0)},
    };
    // clang-format on
    return all;
}

const QStringList document = {
    R"("""Two-way sync between the local note store and a remote folder.""")",
    "",
    "from __future__ import annotations",
    "",
    "import hashlib",
    "import logging",
    "from dataclasses import dataclass, field",
    "from pathlib import Path",
    "",
    "from .models import Note, Revision",
    "from .storage import NoteStore",
    "",
    "log = logging.getLogger(__name__)",
    "",
    "CHUNK_SIZE = 64 * 1024",
    "",
    "",
    "@dataclass",
    "class SyncReport:",
    "    pushed: list[str] = field(default_factory=list)",
    "    pulled: list[str] = field(default_factory=list)",
    "    conflicts: list[str] = field(default_factory=list)",
    "",
    "    @property",
    "    def clean(self) -> bool:",
    "        return not self.conflicts",
    "",
    "",
    "class SyncSession:",
    R"(    """Compares content hashes and moves whichever side is newer.""")",
    "",
    "    def __init__(self, store: NoteStore, remote: Path) -> None:",
    "        self.store = store",
    "        self.remote = remote",
    "        self.report = SyncReport()",
    "",
    "    def digest(self, path: Path) -> str:",
    "        h = hashlib.sha256()",
    R"(        with path.open("rb") as stream:)",
    "            while chunk := stream.read(CHUNK_SIZE):",
    "                h.update(chunk)",
    "        return h.hexdigest()",
    "",
    "    def push(self, note: Note) -> Revision | None:",
    "        target = self.remote / note.relative_path",
    "        if target.exists() and self.digest(target) == note.digest:",
    "            return None  # already up to date",
    "        if target.exists() and note.base != self.digest(target):",
    R"(            log.warning("conflict on %s", note.title))",
    "            self.report.conflicts.append(note.title)",
    "            return None",
    "        target.parent.mkdir(parents=True, exist_ok=True)",
    R"(        target.write_bytes(note.body.encode("utf-8")))",
    "        self.report.pushed.append(note.title)",
    "        return self.store.record(note, target)",
    "",
    "    def pull(self, since: Revision) -> list[Note]:",
    "        changed = []",
    R"(        for path in sorted(self.remote.rglob("*.md")):)",
    "            if self.store.knows(path, self.digest(path)):",
    "                continue",
    "            changed.append(self.store.import_file(path))",
    "        self.report.pulled.extend(note.title for note in changed)",
    "        return changed",
};

// Lines touched since the last commit, shown as markers in the gutter.
const QSet<int> modifiedLines = {45, 46, 47};
// One-based, as is modifiedLines. Should a number be in both sets, the added colour wins in the
// gutter and is painted last in the scroll bar.
const QSet<int> addedLines = {52, 53};

// A run of characters in one colour. Whitespace is kept as a token too, so the texts of a line's
// tokens put together give the line back, and columns can be computed from their lengths.
struct Token {
    QString text;
    QColor colour;
};

// Counts leading spaces and stops at the first other character. An empty line gives 0, and a line
// of nothing but spaces gives its full length, since the size check ends the loop.
int indentOf(const QString &line)
{
    int spaces = 0;
    while (spaces < line.size() && line.at(spaces) == ' ')
        ++spaces;
    return spaces;
}

// Sizes are in pixels rather than points, so text keeps its proportion to the pixel layout
// whatever resolution the paint device reports.
QFont makeFont(const QString &family, int pixels, int weight = QFont::Normal)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    // Hinting depends on the host's font configuration; leaving it off keeps the output stable.
    font.setHintingPreference(QFont::PreferNoHinting);
    // No fallback to other installed fonts: a missing glyph must not pull in a host font.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    return font;
}

// One row of the file tree. Nesting is expressed by `depth` alone: the rows are listed in display
// order, with children directly after their folder, and nothing checks that the depths fit
// together.
struct TreeEntry {
    int depth;
    QString name;
    enum Kind { File, Closed, Open } kind;
};

// Holds references to the painter, the fonts and the theme, so these have to outlive the object.
// paintEditorShot meets this by creating a temporary and painting with it at once.
class EditorShot
{
public:
    EditorShot(QPainter &painter, const EditorFonts &fonts, const Theme &theme)
        : painter(painter), fonts(fonts), theme(theme)
    {
    }

    // The save and restore pair gives the caller its painter back with the pen, brush, font and
    // render hints it had before. The order of the calls matters where regions touch: the active
    // tab reaches one pixel into the breadcrumb row, which is filled afterwards in the same
    // colour, and the status bar goes last across the full width.
    void paint()
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.fillRect(QRect(0, 0, canvasWidth, canvasHeight), theme.editor);
        drawTitleBar();
        drawActivityBar();
        drawSidebar();
        drawTabs();
        drawBreadcrumbs();
        drawCode();
        drawPanel();
        drawStatusBar();
        painter.restore();
    }

private:
    QPainter &painter;
    const EditorFonts &fonts;
    const Theme &theme;

    QList<Token> highlight(const QString &line) const;
    qreal drawTextInBand(qreal x, qreal top, qreal height, const QString &text,
                         const QColor &colour);
    void drawChevron(QPointF centre, bool open, const QColor &colour);
    void drawFolderIcon(QPointF topLeft, bool open);
    void drawFileIcon(QPointF topLeft, const QString &name);
    void drawTitleBar();
    void drawActivityBar();
    void drawSidebar();
    void drawTabs();
    void drawBreadcrumbs();
    void drawCode();
    void drawPanel();
    void drawStatusBar();
};

// Splits one line from left to right and chooses a colour for each piece. It keeps no state
// between lines, so a string that spans several lines would not be recognised on its later lines.
// drawCode runs it for the visible rows and again for the whole document in the minimap.
QList<Token> EditorShot::highlight(const QString &line) const
{
    static const QSet<QString> keywords = {"from", "import", "class", "def",   "return",  "if",
                                           "and",  "not",    "with",  "as",    "while",   "for",
                                           "in",   "None",   "True",  "False", "continue"};
    static const QSet<QString> builtins = {"list", "str", "bool", "sorted", "int", "dict"};
    // At each position the alternatives are tried in order: whitespace, comment, string,
    // decorator, digits, word, any single character. Triple quotes come before plain quotes, or
    // the first two quotes of a docstring would match as an empty string. Digits come before words
    // because \w also matches digits; `sha256` still stays whole, as its first letter already
    // selects the word branch. The last alternative picks up what the others leave, so no
    // character of a line is skipped.
    static const QRegularExpression pattern(
        R"((\s+)|(#.*)|("""[^"]*(?:"""|$)|"[^"]*"|'[^']*')|(@\w+)|(\d+)|(\w+)|(.))");

    QList<Token> tokens;
    // Last word seen on this line. Spaces and punctuation do not reset it, which is how the name
    // after `def ` or `class ` is recognised although a whitespace token lies between.
    QString previousWord;
    auto it = pattern.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString text = match.captured(0);
        QColor colour = theme.plain;
        if (!match.captured(2).isEmpty()) {
            colour = theme.comment;
        } else if (!match.captured(3).isEmpty()) {
            colour = theme.string;
        } else if (!match.captured(4).isEmpty()) {
            colour = theme.decorator;
        } else if (!match.captured(5).isEmpty()) {
            colour = theme.number;
        } else if (!match.captured(6).isEmpty()) {
            // Looks at the character right behind the word. An opening parenthesis there marks a
            // call, so `sorted(` counts as one and `list[` does not; the size check covers a word
            // that ends the line.
            const int after = match.capturedEnd(0);
            const bool called = after < line.size() && line.at(after) == '(';
            // The first matching test wins, so the order decides the doubtful cases. `__init__`
            // after `def` gets the function colour before the double underscore test is reached,
            // while `__future__` gets as far as that test. `SyncReport()` is coloured as a call,
            // but `SyncReport` after `class` as a type. `CHUNK_SIZE` is entirely upper case and
            // takes the number colour; the length test keeps a single capital letter out of that
            // branch, so it becomes a type.
            if (keywords.contains(text))
                colour = theme.keyword;
            else if (text == "self")
                colour = theme.self;
            else if (previousWord == "def" || called)
                colour = builtins.contains(text) ? theme.builtin : theme.function;
            else if (text.size() > 1 && text == text.toUpper())
                colour = theme.number; // module constants
            else if (previousWord == "class" || text.at(0).isUpper())
                colour = theme.type;
            else if (builtins.contains(text) || text.startsWith("__"))
                colour = theme.builtin;
            previousWord = text;
        } else if (!match.captured(7).isEmpty()) {
            // Brackets, colon, comma and dot stay in the plain colour; other single characters,
            // such as `=`, `|` and `/`, take the punctuation colour.
            colour = QString("()[]:,.").contains(text) ? theme.plain : theme.punctuation;
        }
        tokens.append({text, colour});
    }
    return tokens;
}

// Draws `text` vertically centred in the band from `top` with the given height.
qreal EditorShot::drawTextInBand(qreal x, qreal top, qreal height, const QString &text,
                                 const QColor &colour)
{
    // Measures with the font currently set on the painter, so callers have to set it first. The
    // return value is the x position just behind the text, which callers use to chain pieces of
    // varying width.
    const QFontMetricsF metrics(painter.font());
    // drawText at a point expects the baseline, not the top. With a height of 38, an ascent of 12
    // and a descent of 4 the baseline is 23 below `top`, so the glyph box runs from 11 to 27 and
    // leaves 11 pixels free on either side.
    const qreal baseline = top + (height + metrics.ascent() - metrics.descent()) / 2.0;
    painter.setPen(colour);
    painter.drawText(QPointF(x, baseline), text);
    return x + metrics.horizontalAdvance(text);
}

// Draws a downward arrow if `open`, otherwise one pointing right, about 8 by 4 pixels around
// `centre`. It leaves its own pen and an empty brush on the painter, so callers that go on drawing
// shapes have to set theirs again.
void EditorShot::drawChevron(QPointF centre, bool open, const QColor &colour)
{
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (open) {
        path.moveTo(centre + QPointF(-4, -2));
        path.lineTo(centre + QPointF(0, 2));
        path.lineTo(centre + QPointF(4, -2));
    } else {
        path.moveTo(centre + QPointF(-2, -4));
        path.lineTo(centre + QPointF(2, 0));
        path.lineTo(centre + QPointF(-2, 4));
    }
    painter.drawPath(path);
}

void EditorShot::drawFolderIcon(QPointF topLeft, bool open)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc9, 0x9a, 0x4b));
    QPainterPath back;
    back.addRoundedRect(QRectF(topLeft, QSizeF(16, 12)), 2, 2);
    back.addRoundedRect(QRectF(topLeft + QPointF(0, -2), QSizeF(7, 4)), 1.5, 1.5);
    // The tab on top overlaps the body by two pixels. A QPainterPath uses the odd-even rule by
    // default, which would leave that overlap as a hole; simplified() merges both shapes into one
    // outline.
    painter.drawPath(back.simplified());
    painter.setBrush(open ? QColor(0xe8, 0xbb, 0x62) : QColor(0xdd, 0xad, 0x55));
    // An open folder gets a slanted front that reaches 2 pixels past the body on the right; a
    // closed one gets a flat front that leaves a strip of the back visible above it.
    if (open) {
        QPainterPath front;
        front.moveTo(topLeft + QPointF(2.5, 4));
        front.lineTo(topLeft + QPointF(18, 4));
        front.lineTo(topLeft + QPointF(15.5, 12));
        front.lineTo(topLeft + QPointF(0, 12));
        front.closeSubpath();
        painter.drawPath(front);
    } else {
        painter.drawRoundedRect(QRectF(topLeft + QPointF(0, 3), QSizeF(16, 9)), 2, 2);
    }
}

// File icons are small coloured badges, as the product's default icon set draws them.
void EditorShot::drawFileIcon(QPointF topLeft, const QString &name)
{
    QString badge = QStringLiteral("§");
    QColor colour = theme.dark ? QColor(0xd8, 0xc0, 0x5c) : QColor(0xb0, 0x92, 0x18);
    if (name.endsWith(".py")) {
        badge = "py";
        colour = theme.dark ? QColor(0x5a, 0x9c, 0xe6) : QColor(0x2f, 0x6f, 0xd6);
    } else if (name.endsWith(".md")) {
        badge = "M";
        colour = theme.dark ? QColor(0x6c, 0xb6, 0xff) : QColor(0x25, 0x7a, 0xd0);
    } else if (name.endsWith(".toml")) {
        badge = "{}";
        colour = QColor(0xe0, 0x8e, 0x5a);
    } else if (name.startsWith('.')) {
        badge = QStringLiteral("•");
        colour = QColor(0xe0, 0x6c, 0x5a);
    }
    painter.setFont(makeFont(fonts.sans, 10, QFont::Bold));
    painter.setPen(colour);
    painter.drawText(QRectF(topLeft, QSizeF(18, 14)), Qt::AlignCenter, badge);
}

void EditorShot::drawTitleBar()
{
    painter.fillRect(QRect(0, 0, canvasWidth, titleHeight), theme.chrome);
    // The 22 pixel logo leaves 8 pixels above and below it in the 38 pixel bar.
    paintLogo(painter, QRectF(12, 8, 22, 22));

    painter.setFont(makeFont(fonts.sans, 13));
    qreal x = 48;
    for (const char *menu : {"File", "Edit", "Selection", "View", "Project", "Tools", "Help"})
        x = drawTextInBand(x, 0, titleHeight, menu, theme.uiText) + 20;

    const QString title = QStringLiteral("sync.py — orvelle-notes — Orvelle");
    const QFontMetricsF metrics(painter.font());
    // Centred on the whole canvas, not on the space the menus leave. The measurement relies on the
    // 13 pixel font still being set from the menu loop.
    drawTextInBand((canvasWidth - metrics.horizontalAdvance(title)) / 2, 0, titleHeight, title,
                   theme.uiDim);

    // Window buttons: minimise, maximise, close.
    painter.setPen(QPen(theme.uiText, 1.2));
    painter.setBrush(Qt::NoBrush);
    const qreal middle = titleHeight / 2.0;
    painter.drawLine(QPointF(1746, middle), QPointF(1758, middle));
    // The half-pixel offsets put the thin outline on pixel centres, since `middle` is 19 and the
    // edges fall on 13.5 and 24.5; on whole coordinates the line would be spread over two pixel
    // rows.
    painter.drawRect(QRectF(1800.5, middle - 5.5, 11, 11));
    painter.drawLine(QPointF(1856, middle - 6), QPointF(1868, middle + 6));
    painter.drawLine(QPointF(1856, middle + 6), QPointF(1868, middle - 6));

    painter.fillRect(QRect(0, titleHeight - 1, canvasWidth, 1), theme.border);
}

void EditorShot::drawActivityBar()
{
    const QRect bar(0, titleHeight, activityWidth, canvasHeight - titleHeight - statusHeight);
    painter.fillRect(bar, theme.chrome);
    painter.fillRect(QRect(activityWidth - 1, bar.top(), 1, bar.height()), theme.border);

    const qreal cx = activityWidth / 2.0;
    painter.setBrush(Qt::NoBrush);

    // Explorer (active): two stacked pages.
    qreal y = titleHeight + 28;
    painter.fillRect(QRectF(0, y - 16, 2, 32), theme.accent);
    painter.setPen(QPen(theme.uiStrong, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRoundedRect(QRectF(cx - 9, y - 9, 13, 17), 2, 2);
    painter.drawPolyline(QPolygonF({QPointF(cx - 5, y - 12), QPointF(cx + 7, y - 12),
                                    QPointF(cx + 9, y - 10), QPointF(cx + 9, y + 5)}));

    const QPen idle(theme.uiDim, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(idle);
    // Search: magnifier.
    y += 52;
    painter.drawEllipse(QPointF(cx - 2, y - 2), 7, 7);
    painter.drawLine(QPointF(cx + 3, y + 3), QPointF(cx + 9, y + 9));
    // Source control: a branch.
    y += 52;
    painter.drawEllipse(QPointF(cx - 6, y - 8), 2.6, 2.6);
    painter.drawEllipse(QPointF(cx - 6, y + 9), 2.6, 2.6);
    painter.drawEllipse(QPointF(cx + 7, y - 5), 2.6, 2.6);
    painter.drawLine(QPointF(cx - 6, y - 5), QPointF(cx - 6, y + 6));
    QPainterPath merge;
    merge.moveTo(cx + 7, y - 2);
    merge.cubicTo(cx + 7, y + 4, cx - 6, y + 1, cx - 6, y + 6);
    painter.drawPath(merge);
    // Badge with the number of changed files.
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawEllipse(QPointF(cx + 9, y + 8), 7, 7);
    painter.setFont(makeFont(fonts.sans, 10, QFont::Bold));
    // Chooses a readable digit colour from the lightness of the accent. "night" has about 0.69 and
    // gets black, "dusk" has about 0.58 and gets white. drawStatusBar uses the same threshold for
    // the symbol on its accent block.
    painter.setPen(theme.accent.lightnessF() > 0.6 ? Qt::black : Qt::white);
    // The count matches the tree in drawSidebar, where two files are marked M and one is marked U.
    // It is a literal, so a change to those marks has to be repeated here.
    painter.drawText(QRectF(cx + 2, y + 1, 14, 14), Qt::AlignCenter, "3");
    // The badge left a filled brush and a different pen. Without this reset the remaining icons
    // would be drawn as solid shapes in the wrong colour.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(idle);
    // Run.
    y += 52;
    painter.drawPolygon(
        QPolygonF({QPointF(cx - 6, y - 9), QPointF(cx + 8, y), QPointF(cx - 6, y + 9)}));
    // Extensions: three squares and one lifted off.
    y += 52;
    painter.drawRect(QRectF(cx - 9, y - 1, 8, 8));
    painter.drawRect(QRectF(cx - 1, y - 1, 8, 8));
    painter.drawRect(QRectF(cx - 9, y - 9, 8, 8));
    painter.drawRect(QRectF(cx + 2, y - 12, 8, 8));

    // Account and settings at the bottom.
    y = canvasHeight - statusHeight - 80;
    painter.drawEllipse(QPointF(cx, y - 4), 4.5, 4.5);
    QPainterPath shoulders;
    shoulders.moveTo(cx - 9, y + 10);
    shoulders.cubicTo(cx - 8, y + 2, cx + 8, y + 2, cx + 9, y + 10);
    painter.drawPath(shoulders);
    y += 44;
    QPainterPath gear;
    // Eight teeth, 45 degrees apart. Calls on a QTransform apply to the points in reverse order,
    // so each tooth is first turned around the origin and then moved to the gear's centre. The
    // teeth span radius 5 to 10 and the disc has radius 7, so they overlap, and simplified() below
    // removes the inner edges before the outline is stroked.
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(cx, y);
        turn.rotate(tooth * 45);
        gear.addPolygon(turn.map(QPolygonF(QRectF(-2, -10, 4, 5))));
    }
    gear.addEllipse(QPointF(cx, y), 7, 7);
    painter.drawPath(gear.simplified());
    painter.drawEllipse(QPointF(cx, y), 2.6, 2.6);
}

void EditorShot::drawSidebar()
{
    const int left = activityWidth;
    const int bottom = canvasHeight - statusHeight;
    painter.fillRect(QRect(left, titleHeight, sidebarWidth, bottom - titleHeight), theme.sidebar);
    painter.fillRect(QRect(left + sidebarWidth, titleHeight, 1, bottom - titleHeight),
                     theme.border);

    painter.setFont(makeFont(fonts.sans, 11));
    drawTextInBand(left + 20, titleHeight, 34, "EXPLORER", theme.uiDim);
    painter.setBrush(theme.uiDim);
    painter.setPen(Qt::NoPen);
    for (int dot = 0; dot < 3; ++dot)
        painter.drawEllipse(QPointF(left + sidebarWidth - 38 + dot * 6, titleHeight + 17), 1.3,
                            1.3);

    // `y` runs down the side bar: the project header starts at 72 and the first tree row at 96.
    // The 20 rows of 24 pixels end at 576, well above the collapsed sections at 1004. Nothing
    // clips or scrolls the tree, so a much longer list would run into them.
    qreal y = titleHeight + 34;
    drawChevron(QPointF(left + 12, y + 11), true, theme.uiText);
    painter.setFont(makeFont(fonts.sans, 11, QFont::Bold));
    drawTextInBand(left + 22, y, 22, "ORVELLE-NOTES", theme.uiText);
    y += 24;

    // A closed folder is listed without children, because the loop draws each entry regardless of
    // the state of its parent.
    const QList<TreeEntry> tree = {
        {0, ".github", TreeEntry::Closed},       {0, "docs", TreeEntry::Open},
        {1, "index.md", TreeEntry::File},        {1, "setup.md", TreeEntry::File},
        {1, "sync-model.md", TreeEntry::File},   {0, "src", TreeEntry::Open},
        {1, "notes", TreeEntry::Open},           {2, "__init__.py", TreeEntry::File},
        {2, "cli.py", TreeEntry::File},          {2, "models.py", TreeEntry::File},
        {2, "storage.py", TreeEntry::File},      {2, "sync.py", TreeEntry::File},
        {0, "tests", TreeEntry::Open},           {1, "conftest.py", TreeEntry::File},
        {1, "test_storage.py", TreeEntry::File}, {1, "test_sync.py", TreeEntry::File},
        {0, ".gitignore", TreeEntry::File},      {0, "LICENSE", TreeEntry::File},
        {0, "pyproject.toml", TreeEntry::File},  {0, "README.md", TreeEntry::File},
    };
    const qreal rowHeight = 24;
    for (const TreeEntry &entry : tree) {
        // Compares the whole name, so `test_sync.py` is not selected along with it. Two entries
        // with this name would both be highlighted.
        const bool selected = entry.name == "sync.py";
        if (selected) {
            painter.fillRect(QRectF(left, y, sidebarWidth, rowHeight), theme.rowSelected);
            painter.fillRect(QRectF(left, y, 2, rowHeight), theme.accent);
        }
        // One vertical guide for each ancestor level. A row at depth 2 gets guides at x 77 and 93,
        // and since each is as tall as the row they join into continuous lines.
        for (int level = 0; level < entry.depth; ++level)
            painter.fillRect(QRectF(left + 25 + level * 16, y, 1, rowHeight), theme.guide);
        const qreal x = left + 20 + entry.depth * 16;
        if (entry.kind == TreeEntry::File) {
            drawFileIcon(QPointF(x + 4, y + 5), entry.name);
        } else {
            drawChevron(QPointF(x - 2, y + rowHeight / 2), entry.kind == TreeEntry::Open,
                        theme.uiDim);
            drawFolderIcon(QPointF(x + 6, y + 7), entry.kind == TreeEntry::Open);
        }
        // Working-tree state: modified files in yellow, new ones in green.
        QString state;
        // The version control colour set below replaces this one, so `sync.py` appears in the
        // warning colour even though it is selected.
        QColor colour = selected ? theme.uiStrong : theme.uiText;
        if (entry.name == "sync.py" || entry.name == "test_sync.py") {
            state = "M";
            colour = theme.warning;
        } else if (entry.name == "sync-model.md") {
            state = "U";
            colour = theme.added;
        }
        painter.setFont(makeFont(fonts.sans, 13));
        drawTextInBand(x + 28, y, rowHeight, entry.name, colour);
        if (!state.isEmpty()) {
            painter.setFont(makeFont(fonts.sans, 12));
            drawTextInBand(left + sidebarWidth - 24, y, rowHeight, state, colour);
        }
        y += rowHeight;
    }

    // Collapsed sections at the foot of the side bar.
    painter.setFont(makeFont(fonts.sans, 11, QFont::Bold));
    // Two sections of 26 pixels each fill the 52 pixels above the status bar. The bold font set
    // before the loop holds for both, as drawChevron leaves the font alone.
    qreal top = bottom - 52;
    for (const char *section : {"OUTLINE", "TIMELINE"}) {
        painter.fillRect(QRectF(left, top, sidebarWidth, 1), theme.guide);
        drawChevron(QPointF(left + 12, top + 13), false, theme.uiText);
        drawTextInBand(left + 22, top, 26, section, theme.uiText);
        top += 26;
    }
}

void EditorShot::drawTabs()
{
    const QRect strip(editorLeft, titleHeight, canvasWidth - editorLeft, tabHeight);
    painter.fillRect(strip, theme.sidebar);
    // QRect::bottom() is top + height - 1, here 75, so the border is the last pixel row inside the
    // strip and not the first one below it.
    painter.fillRect(QRect(strip.left(), strip.bottom(), strip.width(), 1), theme.border);

    struct Tab {
        QString name;
        bool modified;
    };
    const QList<Tab> tabs = {{"sync.py", true},
                             {"models.py", false},
                             {"test_sync.py", true},
                             {"README.md", false},
                             {"pyproject.toml", false}};
    // Kept in a variable because drawFileIcon replaces the painter's font on each pass; the widths
    // are measured with this font rather than with whatever is set at that moment.
    const QFont tabFont = makeFont(fonts.sans, 13);
    const QFontMetricsF metrics(tabFont);
    qreal x = strip.left();
    for (int index = 0; index < tabs.size(); ++index) {
        const Tab &tab = tabs.at(index);
        const bool active = index == 0;
        // 36 pixels to the left for the icon and 40 to the right for the close or change mark,
        // which is centred in that space at 20 from the edge.
        const qreal width = 36 + metrics.horizontalAdvance(tab.name) + 40;
        if (active) {
            // Painted after the strip and its border, so it covers the border line and the active
            // tab runs into the breadcrumb row without a seam.
            painter.fillRect(QRectF(x, strip.top(), width, tabHeight + 1), theme.editor);
            painter.fillRect(QRectF(x, strip.top(), width, 2), theme.accent);
        }
        painter.fillRect(QRectF(x + width, strip.top(), 1, tabHeight), theme.border);
        drawFileIcon(QPointF(x + 12, strip.top() + 12), tab.name);
        painter.setFont(tabFont);
        drawTextInBand(x + 34, strip.top(), tabHeight, tab.name,
                       active ? theme.uiStrong : theme.uiDim);
        const QPointF mark(x + width - 20, strip.top() + tabHeight / 2.0);
        // The active tab shows a close cross even when its file is modified. The dot for unsaved
        // or changed state is thus left to inactive tabs, here `test_sync.py`.
        if (active) {
            painter.setPen(QPen(theme.uiText, 1.3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(mark + QPointF(-4, -4), mark + QPointF(4, 4));
            painter.drawLine(mark + QPointF(-4, 4), mark + QPointF(4, -4));
        } else if (tab.modified) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.uiDim);
            painter.drawEllipse(mark, 4, 4);
        }
        x += width + 1;
    }

    // Split and overflow buttons at the right end of the strip.
    painter.setPen(QPen(theme.uiDim, 1.4));
    painter.setBrush(Qt::NoBrush);
    const qreal middle = strip.top() + tabHeight / 2.0;
    painter.drawRect(QRectF(canvasWidth - 74, middle - 7, 14, 14));
    painter.drawLine(QPointF(canvasWidth - 67, middle - 7), QPointF(canvasWidth - 67, middle + 7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.uiDim);
    for (int dot = 0; dot < 3; ++dot)
        painter.drawEllipse(QPointF(canvasWidth - 36 + dot * 6, middle), 1.4, 1.4);
}

void EditorShot::drawBreadcrumbs()
{
    const int top = titleHeight + tabHeight;
    painter.fillRect(QRect(editorLeft, top, canvasWidth - editorLeft, crumbHeight), theme.editor);
    const QFont crumbFont = makeFont(fonts.sans, 12);
    qreal x = editorLeft + 18;
    // The position in the list decides how an entry is drawn: the first two as plain folders,
    // index 2 with a file icon, index 3 as a class and later ones as a method. Adding a folder
    // level means shifting the index tests in the loop.
    const QStringList crumbs = {"src", "notes", "sync.py", "SyncSession", "push"};
    for (int index = 0; index < crumbs.size(); ++index) {
        if (index == 2) {
            drawFileIcon(QPointF(x - 2, top + 6), "sync.py");
            x += 18;
        } else if (index >= 3) {
            // Symbol kinds: class and method.
            painter.setFont(makeFont(fonts.sans, 11, QFont::Bold));
            x = drawTextInBand(x, top, crumbHeight,
                               index == 3 ? QStringLiteral("C") : QStringLiteral("ƒ"),
                               index == 3 ? theme.type : theme.keyword) +
                5;
        }
        // Set again on each pass, because the file icon and the symbol letters have switched the
        // painter to another font.
        painter.setFont(crumbFont);
        x = drawTextInBand(x, top, crumbHeight, crumbs.at(index),
                           index == crumbs.size() - 1 ? theme.uiText : theme.uiDim);
        if (index + 1 < crumbs.size()) {
            drawChevron(QPointF(x + 10, top + crumbHeight / 2.0), false, theme.uiFaint);
            x += 22;
        }
    }
}

void EditorShot::drawCode()
{
    const int right = canvasWidth - minimapWidth - scrollbarWidth;
    const QRectF area(editorLeft, codeTop, right - editorLeft, panelTop - codeTop);
    painter.fillRect(QRectF(editorLeft, codeTop, canvasWidth - editorLeft, area.height()),
                     theme.editor);

    const QFont code = makeFont(fonts.mono, 15);
    const QFont numbers = makeFont(fonts.mono, 13);
    const QFontMetricsF numberMetrics(numbers);
    // Code is placed on a grid of this width, which presumes that the mono font is fixed-pitch.
    // With a proportional font the cursor, the word marks and the indent guides would not line up
    // with the letters.
    const qreal charWidth = QFontMetricsF(code).horizontalAdvance(QLatin1Char('M'));
    const qreal textLeft = editorLeft + gutterWidth + 18;
    // Literal copy of the word at cursorLine and cursorColumn. The \b on both sides keeps it from
    // matching inside a longer identifier.
    static const QRegularExpression wordUnderCursor(R"(\btarget\b)");

    // The clip keeps long lines out of the minimap and the last row out of the panel. It has to be
    // undone before the minimap and scroll bar are drawn, as both lie outside `area`; the matching
    // restore() follows the row loop.
    painter.save();
    painter.setClipRect(area);
    const int visibleLines = int(area.height() / lineHeight) + 1;
    for (int row = 0; row < visibleLines; ++row) {
        const int lineIndex = firstVisibleLine - 1 + row;
        if (lineIndex >= document.size())
            break;
        const int lineNumber = lineIndex + 1;
        const qreal top = codeTop + 4 + row * lineHeight;
        const QString &line = document.at(lineIndex);
        const bool current = lineNumber == cursorLine;

        // Within a row the backgrounds come first, then guides and word marks, then the text and
        // finally the cursor; painting in another order would hide glyphs behind fills.
        if (current)
            painter.fillRect(
                QRectF(editorLeft + gutterWidth, top, area.width() - gutterWidth, lineHeight),
                theme.currentLine);

        painter.setFont(numbers);
        const QString numberText = QString::number(lineNumber);
        // Right-aligned by subtracting the measured width, so the numbers end 14 pixels before the
        // edge of the gutter, which leaves room for the change marker.
        drawTextInBand(editorLeft + gutterWidth - 14 - numberMetrics.horizontalAdvance(numberText),
                       top, lineHeight, numberText, current ? theme.uiText : theme.uiFaint);
        if (modifiedLines.contains(lineNumber) || addedLines.contains(lineNumber))
            painter.fillRect(QRectF(editorLeft + gutterWidth - 4, top, 3, lineHeight),
                             addedLines.contains(lineNumber) ? theme.added : theme.modified);

        // Indent guides; blank lines borrow the indentation of the next line with text.
        int indent = indentOf(line);
        if (line.trimmed().isEmpty()) {
            // Without this search the guides would break at each blank line inside a block. If no
            // line with text follows, the blank line keeps its own indentation.
            for (int next = lineIndex + 1; next < document.size(); ++next) {
                if (!document.at(next).trimmed().isEmpty()) {
                    indent = indentOf(document.at(next));
                    break;
                }
            }
        }
        // Draws a guide at each multiple of 4 columns that is strictly less than the indentation.
        // An indentation of 12 gives guides at columns 4 and 8, one of 4 gives none, and column 0
        // is left out.
        for (int level = 1; level * 4 < indent; ++level) {
            const bool inCurrentBlock = level == 2 && lineNumber >= 45 && lineNumber <= 55;
            painter.fillRect(QRectF(textLeft + level * 4 * charWidth, top, 1, lineHeight),
                             inCurrentBlock ? theme.guideActive : theme.guide);
        }

        // Other uses of the word under the cursor are marked.
        auto uses = wordUnderCursor.globalMatch(line);
        while (uses.hasNext()) {
            const auto use = uses.next();
            // Turns character positions into pixels on the same grid as the text. One pixel is
            // left free at top and bottom, so marks on neighbouring rows do not merge.
            const QRectF mark(textLeft + use.capturedStart() * charWidth, top + 1,
                              use.capturedLength() * charWidth, lineHeight - 2);
            painter.fillRect(mark, current ? theme.selection : theme.wordMatch);
        }

        painter.setFont(code);
        qreal x = textLeft;
        for (const Token &token : highlight(line)) {
            // Whitespace is not drawn but still advances `x`. The step uses the character count
            // and ignores the measured end that drawTextInBand returns, which keeps tokens in
            // their columns without rounding drift.
            if (!token.text.trimmed().isEmpty())
                drawTextInBand(x, top, lineHeight, token.text, token.colour);
            x += token.text.size() * charWidth;
        }

        if (current) {
            painter.fillRect(
                QRectF(textLeft + cursorColumn * charWidth - 1, top + 2, 2, lineHeight - 4),
                theme.cursor);
            // Blame information trails the cursor line.
            painter.setFont(makeFont(fonts.sans, 12));
            // Starts six columns behind the end of the text: the cursor line has 49 characters, so
            // the note begins at column 55.
            drawTextInBand(textLeft + (line.size() + 6) * charWidth, top, lineHeight,
                           QStringLiteral("You, 2 minutes ago • Uncommitted changes"), theme.hint);
        }
    }
    painter.restore();

    // Minimap: every line of the document as thin coloured strokes.
    const qreal mapLeft = right + 8;
    const qreal mapTop = codeTop + 6;
    const qreal mapLine = 4;
    QColor viewport = theme.uiDim;
    viewport.setAlpha(36);
    painter.fillRect(QRectF(right, mapTop + (firstVisibleLine - 1) * mapLine - 2, minimapWidth,
                            visibleLines * mapLine),
                     viewport);
    for (int index = 0; index < document.size(); ++index) {
        qreal x = mapLeft;
        for (const Token &token : highlight(document.at(index))) {
            // Each character is 1.5 pixels wide. The first line has 68 characters and so takes 102
            // of the 104 pixels up to the scroll bar; no clip is active here, so longer lines
            // would be drawn across it.
            const qreal width = token.text.size() * 1.5;
            if (!token.text.trimmed().isEmpty()) {
                QColor colour = token.colour;
                colour.setAlpha(170);
                painter.fillRect(QRectF(x, mapTop + index * mapLine, width, 2.5), colour);
            }
            x += width;
        }
    }

    // Scroll bar with the cursor and change markers in its ruler.
    const qreal barLeft = canvasWidth - scrollbarWidth;
    painter.fillRect(QRectF(barLeft, codeTop, 1, area.height()), theme.guide);
    // One screen of rows is added to the line count, as if the last line could be scrolled to the
    // top. With 64 + 33 = 97 the thumb starts at 23/97 of the height and covers 33/97. The markers
    // divide by the same total, which keeps the cursor line at 44/97 inside the thumb.
    const qreal total = document.size() + visibleLines;
    QColor thumb = theme.uiDim;
    thumb.setAlpha(70);
    painter.fillRect(QRectF(barLeft + 1, codeTop + area.height() * (firstVisibleLine - 1) / total,
                            scrollbarWidth - 1, area.height() * visibleLines / total),
                     thumb);
    for (int line : modifiedLines)
        painter.fillRect(QRectF(barLeft + 2, codeTop + area.height() * (line - 1) / total, 4, 3),
                         theme.modified);
    for (int line : addedLines)
        painter.fillRect(QRectF(barLeft + 2, codeTop + area.height() * (line - 1) / total, 4, 3),
                         theme.added);
    // Drawn last and almost as wide as the bar, so it stays visible over the thumb and the change
    // markers.
    painter.fillRect(QRectF(barLeft + 1, codeTop + area.height() * (cursorLine - 1) / total,
                            scrollbarWidth - 2, 2),
                     theme.cursor);
}

void EditorShot::drawPanel()
{
    const QRect panel(editorLeft, panelTop, canvasWidth - editorLeft, panelHeight);
    painter.fillRect(panel, theme.sidebar);
    painter.fillRect(QRect(panel.left(), panel.top(), panel.width(), 1), theme.guide);

    const QFont tabFont = makeFont(fonts.sans, 11);
    const QFontMetricsF tabMetrics(tabFont);
    qreal x = panel.left() + 20;
    for (const QString name : {"PROBLEMS", "OUTPUT", "DEBUG CONSOLE", "TERMINAL"}) {
        const bool active = name == "TERMINAL";
        painter.setFont(tabFont);
        const qreal end =
            drawTextInBand(x, panel.top(), 34, name, active ? theme.uiStrong : theme.uiDim);
        // The underline starts at the old `x` and takes the width of the text, so it has to be
        // drawn before `x` moves on to the end of the label.
        if (active)
            painter.fillRect(QRectF(x, panel.top() + 28, tabMetrics.horizontalAdvance(name), 1.5),
                             theme.accent);
        x = end;
        if (name == "PROBLEMS") {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.badge);
            const QRectF badge(end + 6, panel.top() + 9, 16, 16);
            painter.drawRoundedRect(badge, 8, 8);
            painter.setPen(theme.uiStrong);
            // Agrees with the status bar, which shows 0 errors and 1 warning. Both are literals.
            painter.drawText(badge, Qt::AlignCenter, "1");
            x += 26;
        }
        x += 28;
    }

    // Terminal session: the tests of the file being edited.
    struct Run {
        QColor colour;
        QString text;
    };
    const QColor prompt = theme.added;
    // Each inner list is one terminal row made of coloured runs. The numbers are consistent with
    // each other: 12 + 3 dots and one `s` match 15 passed and 1 skipped, and 10 + 9 plus signs and
    // 4 minus signs match 19 insertions and 4 deletions. The 8 rows of 21 pixels, starting at 40,
    // end at 208 of 214, so another row would not fit.
    const QList<QList<Run>> lines = {
        {{prompt, "~/orvelle-notes"},
         {theme.uiText, " (main) $ "},
         {theme.plain, "python -m pytest -q tests/test_sync.py"}},
        {{theme.added, "............"},
         {theme.warning, "s"},
         {theme.added, "..."},
         {theme.uiDim, "                                       [100%]"}},
        {{theme.added, "15 passed"},
         {theme.uiText, ", "},
         {theme.warning, "1 skipped"},
         {theme.uiText, " in 0.61s"}},
        {{prompt, "~/orvelle-notes"},
         {theme.uiText, " (main) $ "},
         {theme.plain, "git diff --stat"}},
        {{theme.plain, " src/notes/sync.py      | 14 "},
         {theme.added, "++++++++++"},
         {theme.removed, "----"}},
        {{theme.plain, " tests/test_sync.py     |  9 "}, {theme.added, "+++++++++"}},
        {{theme.plain, " 2 files changed, 19 insertions(+), 4 deletions(-)"}},
        {{prompt, "~/orvelle-notes"}, {theme.uiText, " (main) $ "}},
    };
    painter.setFont(makeFont(fonts.mono, 14));
    const qreal cellWidth = QFontMetricsF(painter.font()).horizontalAdvance('M');
    qreal top = panel.top() + 40;
    for (int index = 0; index < lines.size(); ++index) {
        qreal runX = panel.left() + 20;
        for (const Run &run : lines.at(index))
            runX = drawTextInBand(runX, top, 21, run.text, run.colour);
        // After the last row `runX` is just behind the prompt, which is where the block cursor
        // belongs.
        if (index + 1 == lines.size())
            painter.fillRect(QRectF(runX, top + 2, cellWidth, 17), theme.cursor);
        top += 21;
    }

    // Panel actions at the right: new terminal, kill, collapse, close.
    painter.setPen(QPen(theme.uiDim, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const qreal middle = panel.top() + 17;
    qreal ax = canvasWidth - 130;
    painter.drawLine(QPointF(ax - 6, middle), QPointF(ax + 6, middle));
    painter.drawLine(QPointF(ax, middle - 6), QPointF(ax, middle + 6));
    ax += 36;
    painter.drawRect(QRectF(ax - 5, middle - 4, 10, 11));
    painter.drawLine(QPointF(ax - 7, middle - 6), QPointF(ax + 7, middle - 6));
    ax += 36;
    drawChevron(QPointF(ax, middle + 1), true, theme.uiDim);
    ax += 36;
    // drawChevron has put its own pen on the painter, so the pen for the close cross is set
    // explicitly.
    painter.setPen(QPen(theme.uiDim, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(ax - 5, middle - 5), QPointF(ax + 5, middle + 5));
    painter.drawLine(QPointF(ax - 5, middle + 5), QPointF(ax + 5, middle - 5));
}

void EditorShot::drawStatusBar()
{
    const int top = canvasHeight - statusHeight;
    QLinearGradient fill(0, 0, canvasWidth, 0);
    fill.setColorAt(0, theme.statusFrom);
    fill.setColorAt(1, theme.statusTo);
    painter.fillRect(QRect(0, top, canvasWidth, statusHeight), fill);
    // Painted over the left end of the gradient. The top border starts at 44, so this block
    // reaches the upper edge without a line.
    painter.fillRect(QRect(0, top, 44, statusHeight), theme.accent);
    painter.fillRect(QRect(44, top, canvasWidth - 44, 1), theme.border);

    const QColor &text = theme.statusText;
    const qreal middle = top + statusHeight / 2.0;
    // Remote indicator: two angle brackets.
    painter.setPen(QPen(theme.accent.lightnessF() > 0.6 ? Qt::black : text, 1.5, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(
        QPolygonF({QPointF(16, middle - 5), QPointF(12, middle), QPointF(16, middle + 5)}));
    painter.drawPolyline(
        QPolygonF({QPointF(28, middle - 5), QPointF(32, middle), QPointF(28, middle + 5)}));

    // This font stays set for the rest of the method, and the right-hand entries are measured with
    // it further down.
    painter.setFont(makeFont(fonts.sans, 12));
    // Branch icon, then its name.
    qreal x = 60;
    painter.setPen(QPen(text, 1.3));
    painter.drawEllipse(QPointF(x, middle - 5), 2, 2);
    painter.drawEllipse(QPointF(x, middle + 5), 2, 2);
    painter.drawEllipse(QPointF(x + 8, middle - 3), 2, 2);
    painter.drawLine(QPointF(x, middle - 3), QPointF(x, middle + 3));
    x = drawTextInBand(x + 16, top, statusHeight, "main*", text) + 22;
    // Problems: errors, then warnings.
    painter.setPen(QPen(text, 1.3));
    painter.drawEllipse(QPointF(x + 5, middle), 5.5, 5.5);
    painter.drawLine(QPointF(x + 3, middle - 2), QPointF(x + 7, middle + 2));
    painter.drawLine(QPointF(x + 3, middle + 2), QPointF(x + 7, middle - 2));
    x = drawTextInBand(x + 15, top, statusHeight, "0", text) + 12;
    painter.setPen(QPen(text, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(QPolygonF(
        {QPointF(x + 5, middle - 6), QPointF(x + 11, middle + 5), QPointF(x - 1, middle + 5)}));
    painter.drawLine(QPointF(x + 5, middle - 2), QPointF(x + 5, middle + 1));
    x = drawTextInBand(x + 16, top, statusHeight, "1", text) + 26;
    drawTextInBand(x, top, statusHeight, "Python 3.11 (.venv)", text);

    QString themeLabel = theme.name;
    // Works on a copy, so the name in the shared theme list stays in lower case and can still be
    // looked up. It needs a name with at least one character.
    themeLabel[0] = themeLabel.at(0).toUpper();
    // Listed in reading order from left to right. The cursor position is derived from the
    // constants and reads "Ln 45, Col 15".
    const QStringList right = {
        QStringLiteral("Ln %1, Col %2").arg(cursorLine).arg(cursorColumn + 1),
        "Spaces: 4",
        "UTF-8",
        "LF",
        "Python",
        "Orvelle " + themeLabel};
    const QFontMetricsF metrics(painter.font());
    // The last 44 pixels are kept for the bell. The entries are placed from right to left by
    // walking the list backwards: subtracting the width first gives the left edge to draw at, and
    // 26 more make the gap to the next entry.
    qreal rx = canvasWidth - 44;
    for (auto it = right.crbegin(); it != right.crend(); ++it) {
        rx -= metrics.horizontalAdvance(*it);
        drawTextInBand(rx, top, statusHeight, *it, text);
        rx -= 26;
    }
    // Notification bell.
    QPainterPath bell;
    const qreal bx = canvasWidth - 22;
    bell.moveTo(bx - 6, middle + 4);
    bell.lineTo(bx - 4.5, middle + 1);
    bell.cubicTo(bx - 4.5, middle - 7, bx + 4.5, middle - 7, bx + 4.5, middle + 1);
    bell.lineTo(bx + 6, middle + 4);
    bell.closeSubpath();
    painter.setPen(QPen(text, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bell);
    painter.drawLine(QPointF(bx - 1.5, middle + 6.5), QPointF(bx + 1.5, middle + 6.5));
}

} // namespace

// Returns the names in table order. Each of them is accepted by paintEditorShot.
QStringList editorThemes()
{
    QStringList names;
    for (const Theme &theme : themes())
        names.append(theme.name);
    return names;
}

// Looks for an exact, case-sensitive match. An unknown name returns false before anything is
// drawn, so the painter is left untouched; true means that the picture has been painted.
bool paintEditorShot(QPainter &painter, const EditorFonts &fonts, const QString &theme)
{
    for (const Theme &candidate : themes()) {
        if (candidate.name == theme) {
            EditorShot(painter, fonts, candidate).paint();
            return true;
        }
    }
    return false;
}
