// Shared inside host/screen/qt/: the frame's widgets and the helpers the
// frame, the child windows and the message loop use of each other.
#pragma once

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/screen/edit_keys.h"
#include "host/screen/screen.h"

class QDialog;
class QPlainTextEdit;
class QMimeData;
class QPainter;
namespace screen {
struct ReadGrid;
struct ReadDialogElement;
struct ReadDialogChange;
}

namespace screenqt {

// Sizes of the command window and the softkeys, from the command font.
struct CommandMetrics {
    int lineHeight = 20;   // L: one command-line text row
    int charWidth = 8;     // K
    int fontHeight = 16;   // F
    int softkeyWidth = 64; // S
    int softkeyGap = 2;    // G
    int softkeyHeight = 22; // B
    int WindowHeight() const { return 2 * lineHeight + 13 + softkeyHeight; }
};


// A colour 0x00BBGGRR, and a palette entry, as Qt colours.
inline QColor Bgr(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline QColor Pal(int index)
{
    return Bgr(SCREEN_PaletteColour(index));
}

// ---- Fonts (qt_fonts.cpp) ----

constexpr int FONT_SLOTS = 21;          // slotTable of the attribute's font index
constexpr int FONT_CREATED_SLOTS = 18;  // slotTable 18..20 get no font

struct CellSize {
    int height = 0, width = 0;
};
// A font measured to a cell: drawn with its letter spacing, every glyph
// advances exactly size.width.
struct CellFont {
    QFont font;
    CellSize size;
    int ascent = 0;          // baseline below the cell's top
    double advance = 0;      // the face's own advance before spacing
};
struct FontSlot {
    std::string face;
    uint8_t kind = 0;        // 0, 1 plain face, 2 code face
    bool bold = false;
    bool alternate = false;  // alternate character set
    int shares = -1;         // the earlier slot whose font this one uses
    CellFont font;
};
struct CellSizes {
    CellSize normal{16, 8}, small{9, 6}, inset{13, 7}, large{16, 8}, message{16, 8};
};
struct Fonts {
    bool added = false;      // the shipped faces are in the font database
    int generation = 0;      // counts the font sets made (caches follow it)
    bool userFace = false;   // FONT= names a face of its own
    std::array<FontSlot, FONT_SLOTS> slotTable;
    CellSizes sizes;
    CellFont main, mainBold, small, smallBold, inset, large, largeBold, message;
    QFont codeName[3][2];    // control-code names by preset, normal and bold
    QFont dialog, dialogBold, serif, title;
    QFont narrow[3], italic[4];
    int statusBarHeight = 23;
};
extern Fonts fonts;

struct Capabilities {
    bool visualStyles = false, layeredWindows = false, windowPrint = false, gradients = false;
    std::array<uint32_t, 16> customColours{};
};
extern Capabilities capabilities;

// Adds the shipped faces (fatal box when a file is missing).
void AddPrivateFont();
// Creates and measures every font from the SCREEN= settings and fills the
// cell sizes of the capability reply.
void CreateFonts();
// Desktop colours into the palette, derived shades, feature flags.
void ProbeCapabilities();
// The font of a slot under a size preset (0 normal, 1 small, 2 large).
const CellFont &SlotFont(int slot, int preset);
const CellFont &PresetFont(int preset, bool bold);

// ---- The cell renderer (qt_render.cpp) ----

// Paints the cells (columns and rows of `cells`) of a reader grid; cells
// never written show the background of attribute 0. The window (when not
// -1) gives the colour table of its indexed graphic cells; a font
// set (the message font) replaces the fonts of every slot.
void RenderCells(QPainter &painter, const screen::ReadGrid &grid, CellSize cell, int preset, QRect cells,
                 int window = -1, const CellFont *fontSet = nullptr);
// Vector glyphs of special cells drawn outside a window's cells (the glyph
// buttons of dialogs): n glyphs side by side from (x, y), one cell each, in
// palette entry 0 over what is there.
void DrawVectorGlyphs(QPainter &painter, int x, int y, CellSize cell, const uint8_t *codes, int n);

// ---- Gradient fills (qt_themed.cpp) ----
// Colours 0x00BBGGRR: b the base, a the accent; without `gradient` the plain
// fallback is drawn. TwoToneV: a at the top to b at the middle, then to 80 %
// of b at the bottom (fallback b). TwoToneH: the same from left to right
// (fallback the given colour). FadeBottom: a, fading to b over the last third
// (fallback a, the last two rows b). RaisedBar: b fading to a over the first
// third, a, then to b over the last third (fallback b, a, b with two-row
// edges). FadeTop: b fading to a over the first third, then a (fallback: the
// first two rows b).
void SCREEN_FillTwoToneV(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient);
void SCREEN_FillTwoToneH(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, const QColor &fallback,
                         bool gradient);
void SCREEN_FillFadeBottom(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient);
void SCREEN_FillRaisedBar(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient);
void SCREEN_FillFadeTop(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient);

// Themed parts; each answers 0 when the style drew it, 1 when the caller
// must draw its classic look (visual styles off). Directions: 0 left,
// 2 right, 3 up, 5 down (others up); states 1 pressed, 2 hot, else normal;
// thumb orientation 1 horizontal. Tab state ids: 1 normal, 2 hot,
// 3 selected, 4 disabled, 5 focused. The button face has no theme and
// always answers 1.
int SCREEN_DrawScrollArrow(QWidget *w, QPainter &p, QRect rect, int direction, int state);
int SCREEN_DrawScrollThumb(QWidget *w, QPainter &p, QRect rect, int orientation, int state);
int SCREEN_DrawTabItem(QPainter &p, QRect rect, int stateId);
int SCREEN_DrawButtonFace(QWidget *w, QPainter &p, QRect rect, int state);

// ---- Interface fonts (qt_fonts.cpp) ----

// The interface fonts by size: 0 normal, 1 smaller, 2 smallest, 3 extra small.
constexpr int UI_FONTS = 4;
const QFont &InterfaceFont(int which);
// The font a label of at least 4 characters moves to when it is wider than
// `width` in font `which`: normal to smaller, smaller to smallest, then extra
// small; extra small stays. Shorter texts and no width keep the font.
int SCREEN_FitFont(const QString &text, int width, int which);
// The first of normal, smaller and smallest in which the text fits (the
// smallest when none does; short texts or no width: normal).
int SCREEN_FitFontForWindow(const QString &text, int width);
// Width and height of a text in the normal interface font.
QSize SCREEN_TextExtent(const QString &text);
// An edit field between the base height and twice it gets its text centred
// vertically (margins of half the surplus).
void SCREEN_CentreEditText(QLineEdit *edit, int height, int baseHeight);
// A softkey's label (the command window's and a window's soft-button row):
// one longer than 5 characters whose text does not fit into the softkey
// width less 2 pixels gets the narrower softkey fonts in turn (flags 0x100,
// 0x200, 0x400); a text that fits none of them is cut with an ellipsis
// where the room ends and *label becomes the text to show. Sets the
// button's font and answers the flags.
uint32_t SCREEN_FitSoftkeyLabel(QPushButton *button, QString *label);

// ---- Controls around a content area (qt_window_parts.cpp) ----

// Page buttons post their scroll action when pressed and again on every
// repeat tick after the first while held.
class PageButton : public QWidget {
public:
    PageButton(int index, uint16_t action, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int index_;
    uint16_t action_;
    bool pressed_ = false;
};
// One tick of the page buttons' repeat timer.
void PageButtonTick();

class DragHandle : public QWidget {
public:
    DragHandle(int index, bool horizontal, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int index_;
    bool horizontal_;
    bool dragging_ = false;
    QPoint start_, last_;
};

// Moves a column split (which 1) or a line split (which 2) by whole cells,
// counted from the corner of the reference widget (the content area; by
// default the parent).
class SplitHandle : public QWidget {
public:
    SplitHandle(int index, uint16_t which, QWidget *parent, QWidget *reference = nullptr);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int index_;
    uint16_t which_;
    QWidget *reference_;
    bool pressed_ = false;
    int last_ = -1;
};

// Shows the window's marker value and header text (id 264, beside the
// horizontal bar), or only a face (265 beside the vertical bar, 271 in the
// corner of a soft-button row).
class ScaleStrip : public QWidget {
public:
    static constexpr int kHorizontal = 264, kVertical = 265, kCorner = 271;
    ScaleStrip(int index, int kind, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int index_;
    int kind_;
};

// One column marker in the last line of the content's fixed top part; a
// drag reports the column under the pointer, a cancelled drag the column it
// started from.
class ColumnMarker : public QWidget {
public:
    ColumnMarker(int index, int marker, QWidget *content);
    // Places the marker at its column (from 1, after the fixed left part).
    void Place(uint32_t position);
    // The drag ends without a release (another window took the mouse).
    void CancelDrag();

protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int ColumnAt(QPoint inMarker) const;
    int index_, marker_;
    bool dragging_ = false;
    int start_ = -1, current_ = -1;
};

// ---- Banner, caption hatch, Window menu (qt_child_helpers.cpp) ----

// The frame's MDI area, which shows the start-up banner until the first
// child window comes.
QMdiArea *CreateMdiArea(QWidget *parent);
void EndStartupBanner();
bool StartupBannerShown();
// The banner over the rectangle: rules, the product texts, the logo.
void DrawStartupBanner(QPainter &p, QRect r);
// Where a child window's caption shows its text (2 pixels in from each side).
QRect CaptionTextBand(QWidget *child);
// Hatch bit 0 diagonals, bit 1 vertical lines, 8 pixels apart over the band.
void PaintCaptionHatch(QPainter &p, QRect band, uint32_t bits, const QColor &pen);
// The Window menu's built-in items (Cascade, Tile ..., Arrange Icons).
void FillWindowMenu(QMenu *menu);
void TileChildren(Qt::Orientation o);
void ArrangeMinimisedChildren();

// ---- The toolbar (qt_toolbar.cpp) ----

// The frame's tools in rows: a tool that does not fit the row's width starts
// the next row; the strip is as high as the last shown tool's bottom + 6.
// It carries every tool's action (separators too), the host's Stop first.
class ToolStrip : public QWidget {
public:
    explicit ToolStrip(QWidget *parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QToolButton *AddTool(QAction *action);
    void AddSeparator();
    // Drops every tool but the host's Stop, which is shown or hidden.
    void Clear(bool showStop);
    void Relayout();
    QAction *stop_ = nullptr;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    // Places the tools for a width (moving them when asked); the height.
    int Place(int width, bool move) const;
    std::vector<QWidget *> items_;
};
ToolStrip *CreateToolStrip(QWidget *parent);
// Op 0x34: the core's tools after the host's Stop (a tool with id 0xFFFF
// is the stop command itself and takes the host's place); at most 500.
void ApplyToolbar(const screen::ReadMenu &menu);
// The stop tools are usable only while the core is busy.
void SetStopToolsEnabled(bool busy);

// ---- Tooltips (qt_tooltips.cpp) ----

// Widths tooltips wrap at: tools and button rows, the status bar and cells.
constexpr int TIP_WIDTH_BUTTONS = 400;
constexpr int TIP_WIDTH_CELLS = 800;
// The text in lines no wider than `width` pixels in the tooltip font, broken
// between words (a longer word where it must be).
QString WrappedTip(const QString &text, int width);
// Op 68's cells as pixels: each pair's smaller value starts the rectangle,
// which reaches to the end of the larger one's cell.
QRect CellTipRectangle(int c1, int r1, int c2, int r2, int cellWidth, int cellHeight);
// Op 68: the window's cell tooltip over columns c1..c2 and rows r1..r2 of
// its content and on the dialog controls lying there; an empty text
// removes it.
void ChildCellTooltip(int index, int flags, int c1, int r1, int c2, int r2, const std::string &text);
// The tooltip's rectangle in content pixels and its text (tests; empty
// when none).
QRect ChildCellTooltipRect(int index);
QString ChildCellTooltipText(int index);
// A closed window's tooltip goes with it.
void ForgetCellTooltip(int index);
// A drag out of the program removes every window's cell tooltip.
void ForgetCellTooltips();

// The widgets of the frame. One frame exists while the GUI runs.
struct Frame {
    QMainWindow *window = nullptr;
    ToolStrip *toolbar = nullptr;
    QStatusBar *statusBar = nullptr;
    QWidget *statusField = nullptr;   // the fields (qt_status_bar.cpp)
    QMdiArea *mdi = nullptr;
    QWidget *command = nullptr;       // the command window
    QLabel *prompt = nullptr;
    QLineEdit *edit = nullptr;        // the command-line edit
    QLabel *number = nullptr;         // created on first use
    QWidget *message = nullptr;       // the message line
    std::array<QPushButton *, SCREEN_SOFTKEYS> softkeys{};
    std::array<uint32_t, SCREEN_SOFTKEYS> softkeyStates{};
    int visibleSoftkeys = 0;
    CommandMetrics metrics;
    QFont commandFont;
    QFont cellFonts[3];               // medium, small, large
    bool busy = false;
    bool forwardNext = false;
    bool messageStale = false;
    bool startupOver = false;
    bool capturing = false;           // a screenshot paints the widgets: nothing was lost
};
extern Frame frame;

// Menus the core defines (qt_menus.cpp): the menu bar, a popup at its
// position, the toolbar; picked entries post their ids.
void ApplyMenuDefinition(const screen::ReadMenu &menu);
// The popup shown last (tests), null when none.
QMenu *LastPopupMenu();
// Carries out a menu or accelerator command of the frame (87 to 104 the
// Edit and Window items, 208 stop, 256 + n the window list, 384 + n the
// recent commands, 512 and up the core's items).
void FrameMenuCommand(uint32_t command, bool fromAccelerator);
// Op 66: the recent commands, newest first, into the File popup.
void SetRecentCommands(const std::vector<std::string> &lines);
// The frame's first Window menu (the core's, else the host's own), found by
// name in the bar; null when the bar has none.
QMenu *FindWindowMenu();
// Appends an entry per open window (qt_windows.cpp): 256 + index, the
// window's title, greyed while it is hidden.
void AppendWindowMenuList(QMenu *menu);
// Set by the find service: whether a find text exists; null: none does.
extern bool (*MenuFindTextExists)();
// Greys the items of an Edit menu that its target cannot carry out now.
void EnableEditMenu(QMenu *menu);
// The bar's accelerators as shortcuts on the frame (tests), in order.
std::vector<QKeySequence> MenuShortcuts();

// Owner drawing (qt_menu_style.cpp). Each item the core's builds make
// carries its record in property kMenuRecordProperty.
constexpr const char *kMenuRecordProperty = "kv7item";
struct MenuItemRecord {
    uint32_t marker = 0;
    uint32_t flags = 0;
    QString icon;              // the icon part of the label, without brackets
};
// The valid record of an action (marker 153, flags set), or null.
const MenuItemRecord *RecordOf(const QAction *action);
// The style that measures and draws the records' items.
QStyle *MenuStyle();
// Draws an item's icon into its 16 x 16 box; null (the default) draws none.
// The icon set installs it.
extern void (*MenuItemIconHook)(QPainter &painter, QRect box, const QString &icon, bool greyed);
// Shaded fills (0x00BBGGRR colours; without `gradient` the brush): four
// triangles from the left edge (C1 at the top, C0 at the middle, 80 % of C0
// at the bottom) to a right edge all in C2; six triangles from a centre in
// C0 to corners in C1 (the bottom right 80 % of C0).
void SCREEN_FillCornerTriangles(QPainter &p, int x, int y, int w, int h, uint32_t c0, uint32_t c1, uint32_t c2,
                                const QBrush &brush, bool gradient);
void SCREEN_FillPyramid(QPainter &p, int x, int y, int w, int h, uint32_t c0, uint32_t c1, const QBrush &brush,
                        bool gradient);

// Op 72 (qt_popup.cpp): a popup near the pointer with a wrapped text and a
// link text; a click on the link posts 0x621E, any click closes it.
void ShowPopupText(const std::string &text, const std::string &link);
// The popup shown now (tests), null when none.
QWidget *PopupTextWindow();

// A button label without its icon part ("[icon]text"; "[[" is a literal
// '['; the picture goes on the button apart, qt_icons.h), with '&' shown as
// itself.
QString ButtonLabelText(const std::string &label);
// Dialog controls (qt_dialog.cpp): ops 49 and 50 on a window's element
// area, which lies over its content area.
void DialogElements(int index, const std::vector<screen::ReadDialogElement> &elements, uint32_t first);
void DialogChanges(int index, const std::vector<screen::ReadDialogChange> &changes);
// The element area's scroll area and the control of an element (tests);
// null when none.
QWidget *DialogArea(int index);
QWidget *DialogControl(int index, uint32_t number);

// The status bar's fields, painted from SCREEN_StatusBar, and their repaint
// after a change (qt_status_bar.cpp).
QWidget *CreateStatusFields(QWidget *parent);
void StatusFieldsChanged();

// Creates the frame with its bars, MDI area and command window (not shown).
void CreateFrame();
// Destroys the frame and every window (tests).
void DestroyFrame();
// Places prompt, edit, number field, message line and softkeys.
void LayoutCommandWindow();
// Repaints the message line from the reader's cells.
void UpdateMessageLine();
// The message line's text as shown (trailing blanks cut).
QString MessageLineText();
// Sends the edit's text with a key code and applies what the edit must show.
void SubmitEditLine(uint16_t key);
void SubmitLine(uint16_t key, const std::string &text, uint16_t cursor);
void ApplyLineResult(const ScreenLineResult &result);

// Child windows of the records.
void ChildCreate(int index);
void ChildClose(int index);
void ChildTitle(int index);
void ChildShow(int index, int state);
void ChildCellsChanged(int index);
// Ops 33, 34, 62, 77: the parts around the content area (SCREEN_PART_ bits).
void ChildParts(int index, uint32_t parts);
// The widget that shows a record's window (null when none).
QWidget *ChildWidget(int index);
// A border drag of an MDI child to this geometry, as the mouse makes it (tests).
void ChildDragBorder(int index, QRect geometry);
// Op 41: the in-window edit field of a record's window.
void ChildPlaceInlineEdit(int index, bool show, int column, int row, int width, const std::string &text);
// The in-window edit field (null until op 41 first showed it).
QLineEdit *ChildInlineEdit(int index);
// The client of a record's window (content, parts and rows; null when
// none), and a row put above (top) or below its content.
QWidget *ChildClient(int index);
void ChildAttachRow(int index, QWidget *row, bool top);
// Ops 39 and 45 (qt_window_buttons.cpp): the window's button row and
// soft-button row; the row widgets (tests; null before the first op).
void ChildButtonRow(int index, const std::vector<ScreenRowItem> &items);
void ChildSoftButtons(int index, const std::vector<std::pair<uint8_t, std::string>> &labels);
QWidget *ChildButtonRowWidget(int index);
QWidget *ChildSoftButtonRowWidget(int index);
// A soft button of an editor window: the caret's report of kind 3 with the
// button's index; false when the window has no edit control.
bool EditorReportSoftButton(int index, int button);
// A click on a button of a window's rows moves the focus into the window
// itself: while the mark names the window, that move reports neither the
// loss nor the gain of the focus (no window events 7 and 6, no cursor
// report), so one click is one button event.
class ButtonClickFocus {
public:
    explicit ButtonClickFocus(int index);
    ~ButtonClickFocus();
    ButtonClickFocus(const ButtonClickFocus &) = delete;
    ButtonClickFocus &operator=(const ButtonClickFocus &) = delete;
    // True when the window's focus change comes from such a click.
    static bool Marks(int index);

private:
    int was_;
};
// The content area of a record's window (null when none).
QWidget *ChildContent(int index);
// The record whose window holds widget w (-1 when none).
int ChildIndexOf(const QWidget *w);
// An edit command's message (SCREEN_RouteEditCommand) handed to the
// character window of a record: clipboard and undo messages become window
// events, the others arrive as typed characters.
void ChildEditMessage(int index, const ScreenEditAction &action);

// Editor windows (qt_editor.cpp): the edit control of a record's editor
// window, made by its client; op 40 on it; the text back to the core (op 40
// sub-code 16, from the pending work); op 64's tab width to every control.
QWidget *MakeEditControl(int index, QWidget *parent);
QPlainTextEdit *ChildEditControl(int index);
void EditorOp(int index, const ScreenEditOp &op);
// The cursor report of a record's editor window (benches).
void EditorReportCaret(int index, uint16_t argument);
void EditorSendText(int index);
void EditorTabWidth();

// Edit commands (qt_frame.cpp): command `id` (87 to 91, 94, 101 to 104)
// carried out on the focused window, or the active child when no window has
// the focus; fromAccelerator when a key, not a menu, gave it.
void EditCommand(uint16_t id, bool fromAccelerator);
// The edit command that a key is the accelerator of (Ctrl+C, X, V, Z, F),
// 0 for none.
uint16_t AcceleratorEditCommand(int key, Qt::KeyboardModifiers modifiers);
// A widget let go of while Qt may be painting it or its siblings (ops can
// arrive during a paint that reaches the core) is hidden and kept until
// the message loop's next safe point, where DeleteRetiredWidgets deletes
// it.
void RetireWidget(QWidget *w);
void DeleteRetiredWidgets();
// The remembered active child: the window last activated that may be
// remembered (not kind flag 0x80); -1 when none.
int ActiveChild();
// Closes every child window (tests, shutdown).
void CloseAllChildren();
// Posts 0x6210 and 0x621A.
void ReportPlacement();

// Poll ticks counted in the last wait (tests).
uint32_t PollTicksSeen();

// ---- Screenshots and the system menu (qt_screenshot.cpp) ----

// What the core's request names: the path and the image type.
struct ScreenShotRequest {
    std::string path, extension;
};
// The window with its frame as an image (null when it cannot be captured).
QImage SCREEN_CaptureWindow(QWidget *window);
// A screenshot of record `window` (SCREEN_SHOT_FRAME: the main window) in
// a SCREEN_SHOT_ mode; with `ask` a save dialog asks for the file. Returns
// a SCREEN_SHOT_ result code (a cancelled dialog is SCREEN_SHOT_DONE).
int SCREEN_WindowScreenshot(int window, int mode, bool ask, const ScreenShotRequest *request);
// The core's request (op 22 kind 10): mode file from the core.
int SCREEN_RequestScreenshot(int window, const std::string &path, const std::string &extension, bool ask);
// Adds the entries 224 to 239 to an MDI child's system menu.
void AddChildMenuItems(int index);
// The system menu of a record's window (null without one): an MDI child's
// own, or for a top-level window a menu of ours with the same entries.
QMenu *ChildSystemMenu(int index);
// The frame's menu of ours: the two screenshot entries (237, 239).
QMenu *FrameSystemMenu();
// Alt+Minus: the menu of ours of the frame or of a top-level window.
void ShowSystemMenu(QWidget *window);
// Op 60: a minimised frame asks for attention once, until it is activated.
void FrameAttention();
// Times the frame asked for attention (tests).
int FrameAlertCount();
// Carries out system-menu entry `command` of a window; -1 when the number
// is none of its entries.
int SCREEN_ChildMenuCommand(int command, int index);
// Checks the entry of the window's font preset, unchecks the other two.
void SCREEN_CheckFontMenuItem(int index);
// The window's normal position (0x6207), window command 0, the focus to the
// command line.
void SCREEN_PostWindowPlacement(int index);
// An editor window's text to the clipboard (unchanged when there is none).
void SCREEN_CopyEditWindowText(int index);

// Opens a dialog and passes the event loop until it is closed; returns its result.
int RunModalDialog(QDialog *dialog);

// ---- Drag and drop (qt_drag_drop.cpp) ----

// The window value of a drop on the command line.
constexpr int DROP_COMMAND_LINE = -1;
// Makes the widget a drop target of a window's content (its record index)
// or of the command line.
void InstallDropTarget(QWidget *target, int window);
// What a drop brings, posted to the core: the first local file of a URI
// list, else the text; `at` in the content area's pixels.
void DropMimeData(const QMimeData &mime, int window, QPoint at);
// The data a drag of op 51 offers: text/plain always, a URI list of the
// name for a file drag.
std::unique_ptr<QMimeData> DragMimeData(int kind, const std::string &text);
// Op 51 from the pending work: runs the drag until the drop or Escape.
void StartTextDrag(int kind, const std::string &text);
// True while a file drag of this program runs.
bool FileDragActive();
// True while any drag of op 51 runs: op 68 then removes the cell tooltip
// instead of setting it.
bool TextDragActive();
// Tests: takes the drag's data instead of the toolkit's drag loop, which
// needs a real pointer.
extern void (*DragLoopHook)(QMimeData *data);

// The owner of the message boxes: our window that op 58 named (its top
// level), else the frame. CentreBox places a shown box over it, or over the
// other program's window op 58 named; over a minimised owner the box keeps
// the toolkit's place.
QWidget *BoxOwner();
void CentreBox(QWidget *box);

// A box kind of RunBox besides those of op 22: an error with one "Ok" button.
constexpr int BOX_ERROR = 0x100;
constexpr int BOX_FATAL = 0x101; // the fatal start-up box (hooks: 3 for "Help...")

// Runs a modal box without exec(): the box is opened and the event loop is
// passed until it is closed. Returns 3 Yes, 2 No, 1 otherwise.
int RunBox(int kind, const char *text, const char *title);
// The box itself, on whatever application runs (RunBox shows none before
// the host started its own; tests hook this one in).
int ShowBox(int kind, const char *text, const char *title);

} // namespace screenqt

Q_DECLARE_METATYPE(screenqt::MenuItemRecord)

// {0x6218, window (SCREEN_DROP_FILE_FLAG for a file), x, y, length, text}:
// text or a file name dropped on a window's content at pixel x, y.
void SCREEN_PostDropEvent(int window, int x, int y, const std::string &text, bool file);
