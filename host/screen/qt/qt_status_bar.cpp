// The status bar's fields, painted from SCREEN_StatusBar: sunken fields in
// their attribute's colours, field 0 with the progress band; clicks,
// double clicks and context menus over a field post its code.
#include "host/screen/qt/qt_internal.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace screenqt {

namespace {

// Shows the shared status bar state and turns mouse input over it into posted codes. Whoever
// changes SCREEN_StatusBar calls StatusFieldsChanged, which lays the fields out again and
// schedules a repaint; a resize lays them out too. Painting and hit testing then rely on those
// positions, so layout has to come first. A code is the field index plus an offset for the
// gesture: field 3 gives 3 for a context menu, 67 for a click and 131 for a double click, which
// stay distinct while indexes are below 64.
constexpr uint16_t kClick = 64, kDoubleClick = 128;
constexpr uint16_t kSelectionStatus = 5;

QColor StatusColour(int entry, const QWidget *w)
{
    // Entry -2 stands for the palette's dark shade and is caught here, before Pal sees it.
    if (entry == -2)
        return w->palette().color(QPalette::Dark);
    return Pal(entry);
}

// Passed to the layout as its measuring callback: the pixel width of the sample's first n
// characters.
int SampleWidth(size_t n)
{
    return QFontMetrics(InterfaceFont(0)).horizontalAdvance(QString::fromLatin1(SCREEN_STATUS_SAMPLE, qsizetype(n)));
}

class StatusFields : public QWidget {
public:
    explicit StatusFields(QWidget *parent) : QWidget(parent)
    {
        setObjectName("statusFields");
        setMinimumHeight(fonts.statusBarHeight - 4);
    }
    void Changed()
    {
        // Must precede the repaint, which reads each field's left and right.
        SCREEN_LayoutStatusFields(width(), SampleWidth);
        const std::vector<ScreenStatusField> &f = SCREEN_StatusBar.fields;
        setToolTip(f.empty() ? QString() : QString::fromLatin1(f[0].text.c_str()));
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { SCREEN_LayoutStatusFields(width(), SampleWidth); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ScreenStatusBar &bar = SCREEN_StatusBar;
        for (size_t i = 0; i < bar.fields.size(); ++i) {
            const ScreenStatusField &f = bar.fields[i];
            QRect r(f.left, 2, std::max(0, f.right - f.left), height() - 2);
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = r;
            frame.lineWidth = 1;
            frame.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
            QRect inner = r.adjusted(1, 1, -1, -1);
            // Set anew for each field, since the one before may have switched to the narrow font.
            p.setFont(font()); // the status font
            QString text = QString::fromLatin1(f.text.c_str());
            if (i == 0 && bar.progress >= 0) {
                // The band from the start (or the left) to the value, the
                // message over it in the contrasting colour.
                int x1 = inner.left() + (bar.progressStart >= 0 ? inner.width() * bar.progressStart / 200 : 0);
                // Progress counts in 200ths of the inner width: at 300 pixels, a value of 50 ends
                // the band 75 pixels in.
                int x2 = inner.left() + inner.width() * bar.progress / 200;
                // QRect includes both corner points, hence the -1; equal ends give an empty band.
                QRect band(QPoint(x1, inner.top()), QPoint(x2 - 1, inner.bottom()));
                p.fillRect(band, palette().color(QPalette::Dark));
                QString message = QString::fromLatin1(bar.progressText.c_str());
                p.setPen(Pal(0));
                p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, message);
                p.save();
                // The second pass is clipped to the band, so a letter across its edge changes
                // colour midway.
                p.setClipRect(band);
                p.setPen(Pal(31));
                p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, message);
                p.restore();
                // Field 0's own text and colours are skipped while progress shows.
                continue;
            }
            ScreenStatusColours c = SCREEN_StatusColours(f.attribute);
            // A fill of -1 leaves the background as it is.
            if (c.fill != -1)
                p.fillRect(inner, StatusColour(c.fill, this));
            if (p.fontMetrics().horizontalAdvance(text) > inner.width())
                p.setFont(fonts.narrow[0]);
            p.setPen(StatusColour(c.text, this));
            p.drawText(inner.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // In selection mode a left press anywhere on the bar posts this command instead of a field
        // code.
        if (SCREEN_SelectionMode) {
            SCREEN_PostMenuCommand(kSelectionStatus);
            return;
        }
        int field = SCREEN_StatusFieldAt(int(e->position().x()));
        if (field >= 0)
            SCREEN_PostStatusEvent(uint16_t(kClick + field));
    }
    // Replaces Qt's default, which would call mousePressEvent again; the first press has already
    // posted its click.
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        int field = SCREEN_StatusFieldAt(int(e->position().x()));
        if (e->button() == Qt::LeftButton && field >= 0)
            SCREEN_PostStatusEvent(uint16_t(kDoubleClick + field));
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        int field = SCREEN_StatusFieldAt(e->pos().x());
        if (field >= 0)
            SCREEN_PostStatusEvent(uint16_t(field));
    }
};

} // namespace

QWidget *CreateStatusFields(QWidget *parent)
{
    return new StatusFields(parent);
}

void StatusFieldsChanged()
{
    // The cast is unchecked, so frame.statusField must be null or come from CreateStatusFields.
    if (auto *w = static_cast<StatusFields *>(frame.statusField))
        w->Changed();
}

} // namespace screenqt
