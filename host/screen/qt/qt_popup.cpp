// The popup text of op 72: a small window near the pointer with a text
// wrapped at half the work area's width and, below it, a link text. It
// takes the mouse: any click closes it, a left click on the link also tells
// the core (0x621E) once the popup is gone. At most one popup exists.
#include "host/screen/menu_build.h"
#include "host/screen/qt/qt_internal.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace screenqt {

namespace {

// Measures a text and a link, places them near the pointer and shows them in a self-deleting popup
// widget. ShowPopupText removes an earlier popup, sizes both strings and passes the computed
// layout to the new widget, which only paints and answers the mouse. Measuring and painting use
// the same font and text flags, so a change to one must be made to the other or the text no longer
// fits its rectangle.
constexpr uint16_t kLinkEvent = 0x621E;
constexpr int kLinkColour = 68;

class PopupText : public QWidget {
public:
    PopupText(const QString &text, const QString &link, const ScreenPopupLayout &layout)
        : QWidget(frame.window, Qt::Popup | Qt::FramelessWindowHint), text_(text), link_(link)
    {
        setObjectName("KV7TOOLTIP");
        setAttribute(Qt::WA_DeleteOnClose);
        // Without tracking, move events arrive only while a button is held, and the hand cursor
        // would not appear on hover.
        setMouseTracking(true);
        setFont(InterfaceFont(0));
        const ScreenRect &t = layout.text, &l = layout.link;
        // The layout's right and bottom edges are exclusive, so plain differences give the sizes.
        // Both rectangles are relative to the popup, while the window rectangle below is in screen
        // coordinates.
        textRect_ = QRect(t.left, t.top, t.right - t.left, t.bottom - t.top);
        linkRect_ = QRect(l.left, l.top, l.right - l.left, l.bottom - l.top);
        const ScreenRect &w = layout.window;
        setProperty("textRect", textRect_);
        setProperty("linkRect", linkRect_);
        setGeometry(w.left, w.top, w.right - w.left, w.bottom - w.top);
    }
    QRect LinkRect() const { return linkRect_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
        p.setPen(Qt::black);
        // A one-pixel outline reaches one pixel past the given size: at width 100 the rectangle
        // passed is 99 wide and covers pixels 0 to 99.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setFont(font());
        if (!text_.isEmpty()) {
            p.setPen(palette().color(QPalette::ToolTipText));
            p.drawText(textRect_, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
        }
        if (!link_.isEmpty()) {
            p.setPen(Pal(kLinkColour));
            p.drawText(linkRect_, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, link_);
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const bool overLink = !link_.isEmpty() && linkRect_.contains(e->position().toPoint());
        setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // As a Qt::Popup the widget also receives presses made outside it, hence the test against
        // its own rectangle.
        const bool onLink = e->button() == Qt::LeftButton && !link_.isEmpty() &&
                            rect().contains(e->position().toPoint()) &&
                            linkRect_.contains(e->position().toPoint());
        close();
        if (onLink)
            SCREEN_PostEventCode(kLinkEvent);
    }

private:
    QString text_, link_;
    QRect textRect_, linkRect_;
};

// Becomes null by itself once the closed widget is deleted.
QPointer<PopupText> g_popupText;

} // namespace

void ShowPopupText(const std::string &text, const std::string &link)
{
    // Deleted at once rather than closed, and before the frame test, so an old popup goes even
    // when no new one can be shown.
    if (g_popupText)
        delete g_popupText.data();
    if (frame.window == nullptr)
        return;
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics fm(InterfaceFont(0));
    const QString shownText = SCREEN_PopupTextShown(text) ? QString::fromLatin1(text.c_str()) : QString();
    const QString shownLink = QString::fromLatin1(link.c_str());
    QSize textSize, linkSize;
    // The height of 100000 leaves the wrap width as the only practical limit.
    if (!shownText.isEmpty())
        textSize = fm.boundingRect(QRect(0, 0, SCREEN_PopupWrapWidth(area.width()), 100000),
                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shownText)
                       .size();
    if (!shownLink.isEmpty())
        linkSize = fm.size(Qt::TextSingleLine, shownLink);
    // QRect's right() and bottom() are inclusive: an area from 0 with width 1920 has right() 1919,
    // passed on as 1920.
    const ScreenPopupLayout layout =
        SCREEN_LayoutPopupText(textSize.width(), textSize.height(), linkSize.width(), linkSize.height(), pointer.x(),
                               pointer.y(), ScreenRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    g_popupText = new PopupText(shownText, shownLink, layout);
    g_popupText->show();
}

QWidget *PopupTextWindow()
{
    return g_popupText.data();
}

} // namespace screenqt
