// Drag and drop with other programs. As a source the host drags a text that
// the core hands over (op 51) out of the program: always as plain text, and
// a file name also as a URI list, so that a file manager or an editor takes
// it. As a target every character window's content area and the command
// line take dropped files and text and post them to the core.
//
// What a drop brings is another program's bytes: the URI list is read by
// the toolkit, only its first local file is taken, names longer than the
// core takes are not cut into another file's name, and texts are cut to
// what the place takes.
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

void SCREEN_PostDropEvent(int window, int x, int y, const std::string &text, bool file)
{
    ScreenEventRecord{}
        .Word(uint16_t(SCREEN_EV_TEXT_DROPPED))
        .Word(uint16_t((window & 0x7FFF) | (file ? SCREEN_DROP_FILE_FLAG : 0)))
        .Word(uint16_t(x))
        .Word(uint16_t(y))
        .Word(uint16_t(text.size()))
        .Text(text)
        .Post();
}

namespace screenqt {

void (*DragLoopHook)(QMimeData *data) = nullptr;

namespace {

// Set while a file drag of this program runs: a text dropped back into the
// program then counts as a name.
bool fileDragActive = false;
// Set while any drag of this program runs.
bool textDragActive = false;

// Event filter of one drop target: the window whose content it is, or
// DROP_COMMAND_LINE.
class DropFilter : public QObject {
public:
    DropFilter(int window, QObject *parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDragMoveEvent *>(event);
            if (e->mimeData() != nullptr && (e->mimeData()->hasUrls() || e->mimeData()->hasText()))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        case QEvent::DragLeave:
            return true;
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            if (e->mimeData() != nullptr)
                DropMimeData(*e->mimeData(), window_, e->position().toPoint());
            e->acceptProposedAction();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    int window_;
};

// The first local file of the URI list, as the file system's bytes; empty
// when there is none.
std::string FirstLocalFile(const QMimeData &mime)
{
    if (!mime.hasUrls())
        return {};
    for (const QUrl &url : mime.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QFile::encodeName(url.toLocalFile()).toStdString();
    return {};
}

} // namespace

std::unique_ptr<QMimeData> DragMimeData(int kind, const std::string &text)
{
    auto mime = std::make_unique<QMimeData>();
    if (kind == SCREEN_DRAG_FILE)
        mime->setUrls({QUrl::fromLocalFile(QFile::decodeName(text.c_str()))});
    // Line feeds stay as they are: CR LF is not this desktop's convention.
    mime->setText(QString::fromLatin1(text.c_str(), qsizetype(text.size())));
    return mime;
}

void StartTextDrag(int kind, const std::string &text)
{
    if (text.size() > SCREEN_DRAG_TEXT_MAX || frame.window == nullptr)
        return;
    std::unique_ptr<QMimeData> mime = DragMimeData(kind, text);
    ForgetCellTooltips();
    textDragActive = true;
    fileDragActive = kind == SCREEN_DRAG_FILE;
    if (DragLoopHook != nullptr) {
        DragLoopHook(mime.get());
    } else if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        // The drag starts from the widget under the pointer, where the
        // press that began it happened; the toolkit's loop ends on the
        // release (a drop) or on Escape (cancelled). A button let go of
        // before the drag could start drops nothing anywhere.
        QWidget *source = QApplication::widgetAt(QCursor::pos());
        QPointer<QDrag> drag = new QDrag(source != nullptr ? source : frame.window);
        drag->setMimeData(mime.release());
        drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        if (drag)
            drag->deleteLater();
    }
    fileDragActive = false;
    textDragActive = false;
}

bool FileDragActive()
{
    return fileDragActive;
}

bool TextDragActive()
{
    return textDragActive;
}

void DropMimeData(const QMimeData &mime, int window, QPoint at)
{
    const bool onLine = window == DROP_COMMAND_LINE;
    // A file first: a name the core cannot take whole is not taken as one.
    std::string name = FirstLocalFile(mime);
    if (!name.empty() && name.size() < SCREEN_DROP_NAME_LIMIT) {
        if (onLine)
            SCREEN_PostCommandLine(name, 0, SCREEN_KEY_DROP);
        else
            SCREEN_PostDropEvent(window, at.x(), at.y(), name, true);
        return;
    }
    // Only a text of its own: the toolkit would offer a URI list as text,
    // and a name the core cannot take would arrive cut.
    if (!mime.hasFormat("text/plain"))
        return;
    // The host's texts are single bytes; carriage returns go.
    QByteArray bytes = mime.text().toLatin1();
    const size_t limit = !onLine || fileDragActive ? SCREEN_DROP_WINDOW_LIMIT : SCREEN_TEXT_LIMIT;
    std::string text;
    text.reserve(std::min<size_t>(size_t(bytes.size()), limit));
    for (char c : bytes) {
        if (c == '\r')
            continue;
        if (text.size() + 1 >= limit)
            break;
        text.push_back(c);
    }
    if (text.empty())
        return;
    if (!onLine)
        SCREEN_PostDropEvent(window, at.x(), at.y(), text, false);
    else if (fileDragActive)
        SCREEN_PostCommandLine(text, 0, SCREEN_KEY_DROP);
    else
        SubmitLine(SCREEN_KEY_APPEND_DROP, text, 0);
}

void InstallDropTarget(QWidget *target, int window)
{
    if (target == nullptr)
        return;
    target->setAcceptDrops(true);
    target->installEventFilter(new DropFilter(window, target));
}

} // namespace screenqt
