// Window screenshots and the system menu of character windows.
//
// A screenshot captures a window with its frame (or the whole main window)
// and writes it to a file or to the clipboard. BMP files are written here
// byte by byte; the other image types go through Qt's image writers, and
// only those types whose writer is installed are offered or accepted.
//
// The system menu of an MDI child gets a block of entries of its own; most
// post a window command to the core, the font entries change the window's
// cell size at once, the clipboard entries of editor windows copy their text.
#include "host/screen/qt/qt_internal.h"
#include "host/platform/platform.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTextEdit>

#include <algorithm>
#include <cctype>

namespace screenqt {

namespace {

// ---- Image types -----------------------------------------------------------

struct ImageType {
    const char *name;       // shown as "<name> image"
    const char *patterns;   // file-name patterns, lower case, ';' between
    const char *writer;     // Qt's writer format; null: the BMP writer below
    int quality;            // writer quality, -1 the writer's default
    bool depth24;           // written with 24 bits per pixel
};
constexpr ImageType kImageTypes[] = {
    {.name = "BMP", .patterns = "*.bmp;*.dib", .writer = nullptr, .quality = -1, .depth24 = false},
    {.name = "JPEG", .patterns = "*.jpg;*.jpeg;*.jpe", .writer = "jpeg", .quality = 90, .depth24 = false},
    {.name = "GIF", .patterns = "*.gif", .writer = "gif", .quality = -1, .depth24 = false},
    {.name = "TIFF", .patterns = "*.tif;*.tiff", .writer = "tiff", .quality = -1, .depth24 = true},
    {.name = "PNG", .patterns = "*.png", .writer = "png", .quality = -1, .depth24 = false},
};
constexpr int kBmpType = 0;
constexpr const char *kSaveTitle = "Save Window Screenshot";

// The type chosen last in the save dialog (an index of kImageTypes).
int rememberedType = kBmpType;

// The types that can be written: BMP always, the others when Qt has a writer.
std::vector<int> AvailableTypes(bool bmpOnly)
{
    std::vector<int> types{kBmpType};
    if (bmpOnly)
        return types;
    const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    for (int i = 0; i < int(std::size(kImageTypes)); ++i)
        if (kImageTypes[i].writer && writers.contains(QByteArray(kImageTypes[i].writer)))
            types.push_back(i);
    return types;
}

// "PNG image (*.png)" for the save dialog.
QString FilterText(int type)
{
    QString patterns = QString::fromLatin1(kImageTypes[type].patterns).replace(';', ' ');
    return QString("%1 image (%2)").arg(kImageTypes[type].name, patterns);
}

// The default extension of a type: its first pattern without "*.".
std::string DefaultExtension(int type)
{
    std::string p = kImageTypes[type].patterns;
    return p.substr(2, p.find(';') - 2);
}

// The first available type whose patterns hold the extension (lower case,
// with a leading '.'); -1 when none does or the extension is empty.
int TypeForExtension(const std::vector<int> &types, std::string extension)
{
    if (extension.empty())
        return -1;
    for (char &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension[0] != '.')
        extension.insert(0, 1, '.');
    for (int type : types)
        if (std::string_view(kImageTypes[type].patterns).find(extension) != std::string_view::npos)
            return type;
    return -1;
}

// ---- Writing ---------------------------------------------------------------

void PutU16(QByteArray &out, uint32_t v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void PutU32(QByteArray &out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The device-independent bitmap of an image: a 40-byte info header and the
// pixels bottom-up, 32 bits each (blue, green, red, unused):
//
//   +0  u32 40        +4  i32 width     +8  i32 height   +12 u16 planes 1
//   +14 u16 bpp 32    +16 u32 0 (no compression)   +20..+39 zero
QByteArray DibBlock(const QImage &captured)
{
    QImage image = captured.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QByteArray block;
    block.reserve(40 + 4 * w * h);
    PutU32(block, 40);
    PutU32(block, uint32_t(w));
    PutU32(block, uint32_t(h));
    PutU16(block, 1);
    PutU16(block, 32);
    for (int i = 0; i < 6; ++i)
        PutU32(block, 0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            PutU32(block, row[x] & 0x00FFFFFF);
    }
    return block;
}

// A BMP file: {"BM", u32 file size = block + 14, u16 0, u16 0, u32 54}, then
// the block. The file appears only when it was written whole.
int WriteBmp(const QImage &image, const QString &path)
{
    QByteArray block = DibBlock(image);
    QByteArray file("BM");
    PutU32(file, uint32_t(block.size() + 14));
    PutU32(file, 0);
    PutU32(file, 54);
    file.append(block);
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit())
        return SCREEN_SHOT_WRITE_FAILED;
    return SCREEN_SHOT_DONE;
}

int WriteWithQt(const QImage &image, const QString &path, const ImageType &type)
{
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return SCREEN_SHOT_WRITE_FAILED;
    QImageWriter writer(&out, type.writer);
    if (type.quality >= 0)
        writer.setQuality(type.quality);
    QImage written = type.depth24 ? image.convertToFormat(QImage::Format_RGB888) : image;
    if (written.isNull())
        return SCREEN_SHOT_NO_IMAGE;
    if (!writer.write(written) || !out.commit())
        return SCREEN_SHOT_WRITE_FAILED;
    return SCREEN_SHOT_DONE;
}

// ---- The save dialog ------------------------------------------------------

struct SavePlace {
    ScreenDialogPath place;
    int type = kBmpType;
};

// Asks for the file; false when cancelled. The chosen type is remembered.
bool AskFile(QWidget *owner, const std::vector<int> &types, SavePlace &save, QString *path)
{
    std::string chosen;
    if (SCREEN_ChooserHook) {
        SCREEN_ChooserHook(10, save.place, kSaveTitle, DefaultExtension(save.type), 0, &chosen);
    } else {
        QFileDialog dialog(owner, kSaveTitle, QString::fromStdString(save.place.directory));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList filters;
        for (int type : types)
            filters << FilterText(type);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(FilterText(save.type));
        dialog.setDefaultSuffix(QString::fromStdString(DefaultExtension(save.type)));
        dialog.selectFile(QString::fromStdString(save.place.file));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            for (const ImageType &t : kImageTypes)
                if (filter.startsWith(QString(t.name) + " "))
                    dialog.setDefaultSuffix(QString::fromStdString(DefaultExtension(int(&t - kImageTypes))));
        });
        if (RunModalDialog(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().front().toStdString();
            int index = int(filters.indexOf(dialog.selectedNameFilter()));
            if (index >= 0)
                save.type = types[size_t(index)];
        }
    }
    if (chosen.empty())
        return false;
    rememberedType = save.type;
    *path = QString::fromStdString(chosen);
    return true;
}

QString JoinPath(const ScreenDialogPath &place)
{
    std::string path = place.directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return QString::fromStdString(path + place.file);
}

// The widget of a window byte: the frame for 255, else the record's window.
QWidget *ShotTarget(int window)
{
    return window == SCREEN_SHOT_FRAME ? frame.window : ChildWidget(window);
}

} // namespace

QImage SCREEN_CaptureWindow(QWidget *window)
{
    if (!window || !capabilities.windowPrint)
        return {};
    QScopedValueRollback<bool> capturing(frame.capturing, true);
    return window->grab().toImage();
}

int SCREEN_WindowScreenshot(int window, int mode, bool ask, const ScreenShotRequest *request)
{
    QString path;
    const bool clipboard = mode & SCREEN_SHOT_CLIPBOARD;
    const std::vector<int> types = AvailableTypes(clipboard);
    SavePlace save;
    save.type = rememberedType < int(std::size(kImageTypes)) && std::count(types.begin(), types.end(), rememberedType)
                    ? rememberedType
                    : kBmpType;
    if (!clipboard)
        save.place.directory = PLAT_CurrentDirectory();
    int result = SCREEN_SHOT_DONE;
    if (request) {
        save.place = SCREEN_SplitDialogPath(request->path, PLAT_CurrentDirectory());
        save.type = TypeForExtension(types, request->extension);
        if (save.type < 0)
            result = SCREEN_SHOT_NO_FORMAT;
        else if (!ask && !save.place.file.empty())
            path = JoinPath(save.place);
        else
            ask = true;
    }
    if (result == SCREEN_SHOT_DONE && ask && !AskFile(ShotTarget(window), types, save, &path))
        return SCREEN_SHOT_DONE; // cancelled: no failure
    QImage image;
    if (result == SCREEN_SHOT_DONE) {
        image = SCREEN_CaptureWindow(ShotTarget(window));
        if (image.isNull())
            result = SCREEN_SHOT_NO_CAPTURE;
    }
    if (result == SCREEN_SHOT_DONE) {
        if (clipboard) {
            QClipboard *board = QGuiApplication::clipboard();
            if (!board)
                result = SCREEN_SHOT_NO_CLIPBOARD;
            else
                board->setImage(image.convertToFormat(QImage::Format_RGB32));
        } else if (kImageTypes[save.type].writer) {
            result = WriteWithQt(image, path, kImageTypes[save.type]);
        } else {
            result = WriteBmp(image, path);
        }
    }
    if (result != SCREEN_SHOT_DONE && (mode & SCREEN_SHOT_BOX)) {
        std::string text = "Failed to save image to file\n" + path.toStdString() + "\n[error:" +
                           std::to_string(result) + "]";
        RunBox(BOX_ERROR, text.c_str(), kSaveTitle);
    }
    return result;
}

int SCREEN_RequestScreenshot(int window, const std::string &path, const std::string &extension, bool ask)
{
    ScreenShotRequest request{path, extension};
    return SCREEN_WindowScreenshot(window, SCREEN_SHOT_CORE | SCREEN_SHOT_FILE, ask, &request);
}

namespace {

// ---- System menu ------------------------------------------------------------

constexpr int kNoEvent = 1;   // an entry that posts no window command
constexpr int kCustomFirst = 240;

struct ChildMenuEntry {
    int number;          // command number
    const char *label;
    int helpCommand;     // posted instead in command-selection mode
    int code;            // window command code, kNoEvent for none
};
// In the order the menu shows them.
constexpr ChildMenuEntry kChildMenu[] = {
    {.number = 224, .label = "Command &Line", .helpCommand = 121, .code = 0},
    {.number = 232, .label = "Reset Position", .helpCommand = 127, .code = kNoEvent},
    {.number = 225, .label = "&Freeze", .helpCommand = 122, .code = -1},
    {.number = 233, .label = "Freeze Parameter", .helpCommand = 129, .code = -8},
    {.number = 231, .label = "Transparent", .helpCommand = 126, .code = -7},
    {.number = 227, .label = "Small Font", .helpCommand = 124, .code = -3},
    {.number = 228, .label = "Medium Font", .helpCommand = 124, .code = -4},
    {.number = 229, .label = "Large Font", .helpCommand = 124, .code = -5},
    {.number = 226, .label = "&Print", .helpCommand = 123, .code = -2},
    {.number = 235, .label = "Print all", .helpCommand = 131, .code = -10},
    {.number = 230, .label = "To Clipboard", .helpCommand = 125, .code = -6},
    {.number = 236, .label = "To Clipboard all", .helpCommand = 132, .code = -11},
    {.number = 237, .label = "Window Screenshot to File...", .helpCommand = 200, .code = kNoEvent},
    {.number = 239, .label = "Window Screenshot to Clipboard", .helpCommand = 201, .code = kNoEvent},
    {.number = 234, .label = "Store Command", .helpCommand = 130, .code = -9},
};

const ChildMenuEntry *FindEntry(int number)
{
    for (const ChildMenuEntry &e : kChildMenu)
        if (e.number == number)
            return &e;
    return nullptr;
}

QAction *EntryAction(QMenu *menu, int number)
{
    for (QAction *a : menu->actions())
        if (a->data().toInt() == number)
            return a;
    return nullptr;
}

// Font presets by entry: 227 small (1), 228 medium (0), 229 large (2).
struct FontEntry {
    int number, preset;
};
constexpr FontEntry kFontEntries[] = {{227, 1}, {228, 0}, {229, 2}};

// The edit control of an editor window, when it has one.
QWidget *EditControl(int index)
{
    QWidget *outer = ChildWidget(index);
    if (!outer)
        return nullptr;
    if (auto *plain = outer->findChild<QPlainTextEdit *>())
        return plain;
    return outer->findChild<QTextEdit *>();
}

bool IsEditor(int index)
{
    return SCREEN_Windows[size_t(index)].windowClass == ScreenWindowClass::Editor;
}

void SetFontPreset(int index, int preset)
{
    ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    const ScreenCellSize sizes[] = {SCREEN_Metrics.medium, SCREEN_Metrics.small, SCREEN_Metrics.large};
    r.cellWidth = sizes[preset].width;
    r.cellHeight = sizes[preset].height;
    r.fontPreset = preset;
    SCREEN_CheckFontMenuItem(index);
    if (QWidget *edit = EditControl(index))
        edit->setFont(PresetFont(preset, false).font);
    if (QWidget *content = ChildContent(index)) {
        content->updateGeometry();
        content->update();
    }
}

// Item states as the menu opens: the title state's checks, the font preset,
// the entries that need an unminimised window or a rememberable one.
void UpdateChildMenuItems(int index, QMenu *menu)
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    struct TitleCheck {
        int number;
        uint32_t bit;
    };
    constexpr TitleCheck kTitleChecks[] = {{225, 1}, {224, 2}, {233, 4}, {231, 8}};
    for (const TitleCheck &c : kTitleChecks)
        if (QAction *a = EntryAction(menu, c.number))
            a->setChecked((r.titleState & c.bit) != 0);
    if (QAction *a = EntryAction(menu, 224))
        a->setEnabled(!(r.titleState & 2));
    if (QAction *a = EntryAction(menu, 234))
        a->setEnabled(!(r.kindFlags & SCREEN_KIND_CENTRED));
    QWidget *outer = ChildWidget(index);
    bool shots = capabilities.windowPrint && outer && !outer->isMinimized();
    for (int number : {237, 239})
        if (QAction *a = EntryAction(menu, number))
            a->setEnabled(shots);
    SCREEN_CheckFontMenuItem(index);
}

} // namespace

void SCREEN_CheckFontMenuItem(int index)
{
    QMenu *menu = ChildSystemMenu(index);
    if (!menu)
        return;
    for (const FontEntry &f : kFontEntries)
        if (QAction *a = EntryAction(menu, f.number))
            a->setChecked(SCREEN_Windows[size_t(index)].fontPreset == f.preset);
}

namespace {

constexpr const char *kOwnMenuName = "KV7SYSTEMMENU";

// The entries, after the system's own ones where the menu has them.
void FillChildMenu(int index, QMenu *menu)
{
    if (!menu->isEmpty())
        menu->addSeparator();
    for (const ChildMenuEntry &e : kChildMenu) {
        QAction *a = menu->addAction(QString::fromLatin1(e.label));
        a->setData(e.number);
        bool checkable = e.number == 224 || e.number == 225 || e.number == 231 || e.number == 233 ||
                         (e.number >= 227 && e.number <= 229);
        a->setCheckable(checkable);
        const int number = e.number;
        QObject::connect(a, &QAction::triggered, menu, [number, index] { SCREEN_ChildMenuCommand(number, index); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [index, menu] { UpdateChildMenuItems(index, menu); });
    UpdateChildMenuItems(index, menu);
}

// A top-level window's menu of our own (the window manager's cannot be
// extended), made with its first use and owned by the window.
QMenu *OwnSystemMenu(QWidget *outer, int index)
{
    if (auto *menu = outer->findChild<QMenu *>(kOwnMenuName, Qt::FindDirectChildrenOnly))
        return menu;
    auto *menu = new QMenu(outer);
    menu->setObjectName(kOwnMenuName);
    FillChildMenu(index, menu);
    return menu;
}

// The frame's menu: its two screenshot entries, the frame captured.
struct FrameMenuEntry {
    int number;
    const char *label;
    int helpCommand;
    int mode;
};
constexpr FrameMenuEntry kFrameMenu[] = {
    {.number = 237, .label = "Window Screenshot to File...", .helpCommand = 200,
     .mode = SCREEN_SHOT_BOX | SCREEN_SHOT_FILE},
    {.number = 239, .label = "Window Screenshot to Clipboard", .helpCommand = 201,
     .mode = SCREEN_SHOT_BOX | SCREEN_SHOT_CLIPBOARD},
};

} // namespace

QMenu *ChildSystemMenu(int index)
{
    QWidget *outer = ChildWidget(index);
    if (!outer)
        return nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(outer))
        return sub->systemMenu();
    return OwnSystemMenu(outer, index);
}

void AddChildMenuItems(int index)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(ChildWidget(index)))
        if (QMenu *menu = sub->systemMenu())
            FillChildMenu(index, menu);
}

QMenu *FrameSystemMenu()
{
    if (!frame.window)
        return nullptr;
    if (auto *menu = frame.window->findChild<QMenu *>(kOwnMenuName, Qt::FindDirectChildrenOnly))
        return menu;
    auto *menu = new QMenu(frame.window);
    menu->setObjectName(kOwnMenuName);
    for (const FrameMenuEntry &e : kFrameMenu) {
        QAction *a = menu->addAction(QString::fromLatin1(e.label));
        a->setData(e.number);
        QObject::connect(a, &QAction::triggered, menu, [e] {
            if (SCREEN_SelectionMode)
                SCREEN_PostMenuCommand(uint16_t(e.helpCommand));
            else
                SCREEN_WindowScreenshot(SCREEN_SHOT_FRAME, e.mode, e.mode & SCREEN_SHOT_FILE, nullptr);
        });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        const bool shots = capabilities.windowPrint && frame.window && !frame.window->isMinimized();
        for (QAction *a : menu->actions())
            a->setEnabled(shots);
    });
    return menu;
}

void ShowSystemMenu(QWidget *window)
{
    QMenu *menu = nullptr;
    if (window == frame.window) {
        menu = FrameSystemMenu();
    } else {
        const int index = ChildIndexOf(window);
        if (index >= 0 && !qobject_cast<QMdiSubWindow *>(ChildWidget(index)))
            menu = ChildSystemMenu(index);
    }
    if (menu)
        menu->popup(window->mapToGlobal(QPoint(0, 0)));
}

void SCREEN_PostWindowPlacement(int index)
{
    QWidget *outer = ChildWidget(index);
    if (!outer)
        return;
    QRect normal = outer->isMaximized() || outer->isMinimized() ? outer->normalGeometry() : outer->geometry();
    SCREEN_PostWindowMoved(index, normal.x(), normal.y(), 0);
    SCREEN_PostWindowCommand(index, 0);
    if (frame.edit)
        frame.edit->setFocus();
}

int SCREEN_ChildMenuCommand(int command, int index)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return -1;
    if (command >= kCustomFirst && command < kCustomFirst + SCREEN_WINDOW_RECORDS) {
        if (frame.edit)
            frame.edit->setFocus();
        SCREEN_PostWindowCommand(index, 224 - command);
        return 0;
    }
    const ChildMenuEntry *entry = FindEntry(command);
    if (!entry)
        return -1;
    if (SCREEN_SelectionMode) {
        SCREEN_PostMenuCommand(uint16_t(entry->helpCommand));
        return 0;
    }
    int code = entry->code;
    switch (command) {
    case 224:
        SCREEN_PostWindowPlacement(index);
        return 0;
    case 227:
    case 228:
    case 229:
        for (const FontEntry &f : kFontEntries)
            if (f.number == command)
                SetFontPreset(index, f.preset);
        break;
    case 230:
    case 236:
        if (IsEditor(index)) {
            SCREEN_CopyEditWindowText(index);
            code = kNoEvent;
        }
        break;
    case 232:
        if (!IsEditor(index))
            if (QWidget *outer = ChildWidget(index))
                SCREEN_PostWindowMoved(index, outer->x(), outer->y(), 8);
        break;
    case 237:
        SCREEN_WindowScreenshot(index, SCREEN_SHOT_BOX | SCREEN_SHOT_FILE, true, nullptr);
        break;
    case 239:
        SCREEN_WindowScreenshot(index, SCREEN_SHOT_BOX | SCREEN_SHOT_CLIPBOARD, false, nullptr);
        break;
    default:
        break;
    }
    if (code != kNoEvent)
        SCREEN_PostWindowCommand(index, code);
    return 0;
}

void SCREEN_CopyEditWindowText(int index)
{
    QWidget *edit = EditControl(index);
    QString text;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(edit))
        text = plain->toPlainText();
    else if (auto *rich = qobject_cast<QTextEdit *>(edit))
        text = rich->toPlainText();
    else
        return; // no text to be had: the clipboard stays as it is
    if (QClipboard *board = QGuiApplication::clipboard())
        board->setText(text);
}

} // namespace screenqt
