// Dialog controls: op 49 makes a control for every element of a window's
// dialog inside the window's element area (a scroll area over its content
// area), op 50 sets their states, values and option lists, and what the
// user does goes back to the core by element number: a value event for
// fields, lists and combo boxes, a button event for buttons, check boxes,
// radio buttons and tabs.
//
// Values the core sets never post anything: every programmatic change runs
// under the window's `applying` mark (or a signal blocker), and only the
// signals of the user's own actions (edited, activated, clicked) post.
#include "host/screen/qt/qt_internal.h"
#include "host/screen/qt/qt_icons.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace screenqt {

namespace {

using screen::ReadDialogChange;
using screen::ReadDialogElement;

// The byte that starts a box text drawn as column headers, and the one
// that makes a box a vertical line without title.
constexpr char kColumnHeaders = 9, kVerticalLine = 11;
// The byte value a drop-down posts when its list opens (kinds 23, 24, 29, 30).
constexpr char kDropDownOpened = 1;

QString Latin(const std::string &s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

std::string Bytes(const QString &s)
{
    QByteArray b = s.toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

} // namespace

QString ButtonLabelText(const std::string &label)
{
    std::string text = label;
    if (text.rfind("[[", 0) == 0) {
        text.erase(0, 1);
    } else if (text.rfind("[", 0) == 0 && text.rfind("[]", 0) != 0) {
        size_t close = text.find(']');
        text = close == std::string::npos ? std::string() : text.substr(close + 1);
    }
    return Latin(text).replace("&", "&&");
}

namespace {

QString ButtonLabel(const std::string &label)
{
    return ButtonLabelText(label);
}

// An etched line or rectangle: the shadow colour, the light one a pixel
// right and below.
void EtchedLine(QPainter &p, const QPalette &pal, QPoint a, QPoint b)
{
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(a, b);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(a + QPoint(1, 1), b + QPoint(1, 1));
}

void EtchedRect(QPainter &p, const QPalette &pal, QRect box)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(box);
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(box.translated(1, 1));
}

// A tab's text: the icon part split off (its picture goes beside the text),
// at most 63 characters shown.
struct TabText {
    QString label;
    size_t length = 0;
    bool icon = false;
};
TabText SplitTabText(const std::string &text)
{
    std::string t = text.substr(0, SCREEN_TAB_TEXT_LIMIT);
    TabText out;
    out.icon = t.rfind("[", 0) == 0 && t.rfind("[[", 0) != 0 && t.rfind("[]", 0) != 0;
    QString label = ButtonLabelText(t);
    // The label as shown: '&' was doubled for Qt's mnemonics.
    QString plain = QString(label).replace("&&", "&");
    out.length = std::min(size_t(plain.size()), SCREEN_TAB_TITLE_LIMIT);
    out.label = plain.left(int(SCREEN_TAB_TITLE_LIMIT)).replace("&", "&&");
    return out;
}

// Group boxes and separator lines.
class DialogBox : public QWidget {
public:
    DialogBox(const std::string &text, QWidget *parent) : QWidget(parent), text_(text.substr(0, 253))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ScreenDialogUnits &u = SCREEN_DialogUnits;
        QRect r = rect();
        bool vertical = !text_.empty() && text_[0] == kVerticalLine;
        if (r.height() <= u.height && !vertical) {
            int y = u.height / 2;
            EtchedLine(p, palette(), QPoint(1, y), QPoint(r.width() - 3, y));
        } else if (r.width() <= u.width || vertical) {
            int x = u.width / 2;
            EtchedLine(p, palette(), QPoint(x, 1), QPoint(x, r.height() - 3));
        } else {
            EtchedRect(p, palette(), QRect(0, u.height / 2, r.width() - 2, r.height() - u.height - 1));
        }
        if (text_.empty() || vertical)
            return;
        p.setFont(fonts.dialog);
        p.setPen(Pal(0));
        if (text_[0] == kColumnHeaders) {
            // Each word at the column where it starts in the text.
            for (size_t i = 1; i < text_.size();) {
                if (text_[i] == ' ') {
                    ++i;
                    continue;
                }
                size_t end = std::min(text_.find(' ', i), text_.size());
                QString word = " " + Latin(text_.substr(i, end - i)) + " ";
                int x = u.width + int(i - 1) * u.width;
                QRect band(x, 0, p.fontMetrics().horizontalAdvance(word), u.height);
                p.fillRect(band, palette().color(QPalette::Button));
                p.drawText(band, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, word);
                i = end;
            }
            return;
        }
        QString title = " " + Latin(text_) + " ";
        int width = std::min(p.fontMetrics().horizontalAdvance(title), std::max(0, r.width() - 2 * u.width));
        QRect band(u.width, 0, width, u.height);
        p.fillRect(band, palette().color(QPalette::Button));
        p.drawText(band, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    }

private:
    std::string text_;
};

// Level bars (flags, value, level in half percent) and segment rows (kind
// 16: a segment per text character, filled where it is not blank). The bar
// keeps its own copy of the text, of whatever length a later one has.
class DialogBar : public QWidget {
public:
    static constexpr uint8_t kSegments = 16;
    explicit DialogBar(QWidget *parent) : QWidget(parent) {}
    void SetLevel(uint8_t kind, uint8_t flags, int value, int level)
    {
        kind_ = kind;
        flags_ = flags;
        value_ = SCREEN_ClampLevel(value);
        level_ = SCREEN_ClampLevel(level);
        update();
    }
    void SetSegments(uint8_t flags, const std::string &text)
    {
        kind_ = kSegments;
        flags_ = flags;
        segments_ = text;
        update();
    }
    int Level() const { return level_; }
    const std::string &Segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QRect inner = rect().adjusted(2, 2, -2, -2);
        p.fillRect(rect(), palette().color(QPalette::Button));
        if ((flags_ & 3) != 3) {
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = rect();
            frame.lineWidth = 1;
            frame.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
        }
        QColor fill = (flags_ & 3) == 2 ? palette().color(QPalette::Dark) : palette().color(QPalette::Highlight);
        int w = inner.width();
        if (kind_ == kSegments) {
            int count = int(segments_.size());
            for (int i = 0; i < count; ++i) {
                if (segments_[size_t(i)] == ' ')
                    continue;
                int from = (w * i + count / 2) / count, to = (w * (i + 1) + count / 2) / count;
                p.fillRect(QRect(inner.left() + from, inner.top(), to - from, inner.height()), fill);
            }
            return;
        }
        if (flags_ & 0x40)
            p.fillRect(inner, palette().color(QPalette::Highlight).lighter(180));
        int filled = (flags_ & 0x10) ? w : SCREEN_BarFill(w, level_);
        p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), fill);
    }

private:
    uint8_t kind_ = 0, flags_ = 0;
    int value_ = 0, level_ = 0;
    std::string segments_;
};

// The tabs of a dialog's tab strip: each as wide as its text and one more
// cell, 9/8 of a line and 5 pixels high. With the desktop's visual style a
// tab is the style's tab item in its state; without, a rounded tab whose
// corners are rounder when it is selected, unselected tabs 3 pixels lower
// and a pixel narrower on each side, hot ones with a band along the top.
class DialogTabBar : public QTabBar {
public:
    explicit DialogTabBar(QWidget *parent) : QTabBar(parent)
    {
        setDrawBase(false);
        setAttribute(Qt::WA_Hover);
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
    }

    int AddTab(const std::string &text, uint32_t number)
    {
        TabText t = SplitTabText(text);
        widths_.push_back(SCREEN_TabWidth(SCREEN_DialogUnits, t.length, t.icon));
        int at = addTab(t.label);
        if (t.icon)
            setTabIcon(at, LabelIcon(text.substr(0, SCREEN_TAB_TEXT_LIMIT)));
        setTabData(at, number);
        resize(sizeHint());
        return at;
    }

    // Drawing style: 0 normal, 1 selected, 2 hot, 3 selected and hot, 4 disabled.
    int TabStyle(int i) const
    {
        if (!isTabEnabled(i))
            return 4;
        const bool hot = i == hovered_;
        const bool selected = i == currentIndex();
        return (selected ? 1 : 0) + (hot ? 2 : 0);
    }

protected:
    QSize tabSizeHint(int i) const override
    {
        const ScreenDialogUnits &u = SCREEN_DialogUnits;
        const int width = i >= 0 && size_t(i) < widths_.size() ? widths_[size_t(i)] : SCREEN_TabWidth(u, 0, false);
        return QSize(width, SCREEN_TabHeight(u));
    }
    QSize minimumTabSizeHint(int i) const override { return tabSizeHint(i); }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverMove || e->type() == QEvent::HoverEnter) {
            int at = tabAt(static_cast<QHoverEvent *>(e)->position().toPoint());
            if (at != hovered_) {
                hovered_ = at;
                update();
            }
        } else if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave) {
            hovered_ = -1;
            update();
        }
        return QTabBar::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const int style = TabStyle(i);
            const bool selected = style == 1 || style == 3;
            // Tab item states: 1 normal, 2 hot, 3 selected, 4 disabled.
            const int stateId = style == 4 ? 4 : selected ? 3 : style == 2 ? 2 : 1;
            if (SCREEN_DrawTabItem(p, r, stateId) != 0)
                PaintClassicTab(p, r, style);
            QRect label = r.adjusted(0, selected ? 0 : 3, 0, 0);
            p.setPen(style == 4 ? palette().color(QPalette::Disabled, QPalette::WindowText) : Pal(0));
            p.setFont(LabelFont(tabText(i), r.width() - kLabelMargin));
            p.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, tabText(i));
        }
    }

public:
    // The tab's text inside its frame: a label wider than its cells (a
    // dialog font larger than the cells it was measured by) is drawn in a
    // smaller size of the font until it fits whole.
    QFont LabelFont(const QString &text, int room) const
    {
        QFont f = font();
        const QString shown = QString(text).replace("&&", "&");
        int size = QFontInfo(f).pixelSize();
        while (size > kLeastLabelPixels && QFontMetrics(f).horizontalAdvance(shown) > room) {
            --size;
            f.setPixelSize(size);
        }
        return f;
    }
    static constexpr int kLabelMargin = 4;       // pixels of frame on both sides together
    static constexpr int kLeastLabelPixels = 6;  // the smallest label size

private:
    void PaintClassicTab(QPainter &p, QRect r, int style) const
    {
        const bool selected = style == 1 || style == 3;
        const bool hot = style == 2 || style == 3;
        QRect shape = selected ? r : r.adjusted(1, 3, -1, 0);
        const int corner = selected ? 10 : 8;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Pal(3));
        p.setBrush(palette().color(QPalette::Button));
        // Rounded at the top only: the bottom corners run past the tab.
        p.setClipRect(r);
        p.drawRoundedRect(shape.adjusted(0, 0, -1, corner), corner, corner);
        if (style <= 3) {
            p.setPen(palette().color(QPalette::Light));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(shape.adjusted(1, 1, -2, corner), corner - 1, corner - 1);
        }
        if (hot)
            p.fillRect(QRect(shape.left() + corner / 2, shape.top() + 1, shape.width() - corner, 4),
                       palette().color(QPalette::Highlight));
        p.restore();
    }

    int hovered_ = -1;
    std::vector<int> widths_;
};

// A dialog's tab strip: a band of the button face along its top holding
// the title and the tabs, and an etched page below it. The strip lies under
// the dialog's other controls and takes no clicks of its own.
class DialogTabStrip : public QWidget {
public:
    DialogTabStrip(const std::string &title, QWidget *parent) : QWidget(parent), bar_(new DialogTabBar(this))
    {
        setObjectName("KV7TABBAR");
        const std::string text = title.substr(0, SCREEN_TAB_TITLE_LIMIT);
        const QFontMetrics metrics(fonts.dialog);
        const QString shown = QString::fromLatin1(text.data(), qsizetype(text.size()));
        layout_ = SCREEN_LayoutTabStrip(SCREEN_DialogUnits, !text.empty(), metrics.horizontalAdvance(shown));
        if (!text.empty()) {
            label_ = new QLabel(shown, this);
            label_->setObjectName("KV7TABTITLE");
            label_->setTextFormat(Qt::PlainText);
            label_->setAlignment(Qt::AlignCenter);
            label_->setFont(fonts.dialog);
            label_->setAttribute(Qt::WA_TransparentForMouseEvents);
            label_->setGeometry(layout_.labelX, layout_.labelY, layout_.labelWidth, layout_.labelHeight);
        }
        bar_->setFont(fonts.dialog);
        bar_->move(layout_.firstTabX, layout_.rowY);
        bar_->resize(0, SCREEN_TabHeight(SCREEN_DialogUnits));
    }
    DialogTabBar *Bar() const { return bar_; }
    QLabel *Title() const { return label_; }
    const ScreenTabStripLayout &Layout() const { return layout_; }

    // One more tab at the strip's next x; the strip grows to hold it and
    // the tab's element rectangle (given in the parent's coordinates).
    int AddTab(const std::string &text, uint32_t number, QRect element)
    {
        int at = bar_->AddTab(text, number);
        QRect grown = geometry().united(bar_->geometry().translated(pos())).united(element);
        setGeometry(grown);
        return at;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ScreenDialogUnits &u = SCREEN_DialogUnits;
        const int band = std::min(height(), SCREEN_TabBandHeight(u));
        p.fillRect(QRect(0, 0, width(), band), palette().color(QPalette::Button));
        const int bottom = SCREEN_TabPageBottom(u, height());
        if (bottom - band >= 3)
            EtchedRect(p, palette(), QRect(0, band, width() - 2, bottom - band - 2));
        else
            EtchedLine(p, palette(), QPoint(0, band), QPoint(width() - 2, band));
    }

private:
    DialogTabBar *bar_;
    QPointer<QLabel> label_;
    ScreenTabStripLayout layout_;
};

// A push button whose text starts with the byte 1 shows the next two bytes
// as vector glyphs of the cell renderer, one dialog cell each, side by side
// and centred on the button face.
class DialogGlyphButton : public QPushButton {
public:
    static constexpr char kGlyphLead = 1;
    DialogGlyphButton(const std::string &text, QWidget *parent) : QPushButton(parent)
    {
        for (size_t i = 1; i < text.size() && glyphs_.size() < 2; ++i)
            glyphs_.push_back(uint8_t(text[i]));
    }
    const std::vector<uint8_t> &Glyphs() const { return glyphs_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        const ScreenDialogUnits &u = SCREEN_DialogUnits;
        const int n = int(glyphs_.size());
        const int x = (width() - n * u.width) / 2, y = (height() - u.height) / 2;
        DrawVectorGlyphs(p, x, y, CellSize{.height = u.height, .width = u.width}, glyphs_.data(), n);
    }

private:
    std::vector<uint8_t> glyphs_;
};

// Editable combo boxes whose list posts the byte 1 when it opens.
class DialogCombo : public QComboBox {
public:
    explicit DialogCombo(QWidget *parent) : QComboBox(parent) {}
    std::function<void()> opened;
    void showPopup() override
    {
        if (opened)
            opened();
        QComboBox::showPopup();
    }
};

struct Control {
    QPointer<QWidget> widget;
    uint8_t kind = 0;
    ScreenControlKind made;
    QString label, alternate;   // two-state buttons: the label, and the text shown while set
    int tab = -1;               // tabs: the index on their strip's tab bar
    QPointer<DialogTabStrip> strip; // tabs: their strip
};

struct PendingBox {
    std::string text;
    ScreenRect rect;
    uint32_t number = 0;
};

struct DialogState {
    QPointer<QScrollArea> area;
    QPointer<QWidget> content;
    QPointer<DialogTabStrip> strip;  // the strip tabs go to: the last one made
    QPointer<QObject> keys;          // routes Enter and Escape of the controls
    std::vector<Control> controls;   // by element number; a control not made has no widget
    int defaultButton = -1;          // element numbers, -1 none
    int currentEdit = -1;            // the field edited since its value went out
    bool applying = false;           // the core sets values: nothing posts
    QSize extent;                    // the controls' bounding size
    std::vector<ReadDialogElement> records; // the list the controls were made from
};
std::array<DialogState, SCREEN_WINDOW_RECORDS> dialogs;

bool DialogWindowValid(int index)
{
    return index >= 0 && index < SCREEN_WINDOW_RECORDS;
}

// The value a field shows as the core reads it: its first line, carriage
// returns removed.
std::string FieldValue(QWidget *w)
{
    QString text;
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        text = edit->text();
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        text = multi->toPlainText();
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        text = combo->currentText();
    text.remove('\r');
    return Bytes(text).substr(0, SCREEN_DIALOG_TEXT_LIMIT);
}

// A control's colours from the palette: a field the user changed shows
// the changed-field colour until its text went to the core or the core set
// it again.
void ColourControl(QWidget *w)
{
    if (w == nullptr)
        return;
    const uint16_t id = uint16_t(w->property("kv7id").toUInt());
    ScreenControlColours c;
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        c = SCREEN_CtlColorEdit(id, edit->isModified());
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        c = SCREEN_CtlColorEdit(id, multi->document()->isModified());
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        c = SCREEN_CtlColorEdit(id, combo->lineEdit() != nullptr && combo->lineEdit()->isModified());
    else if (qobject_cast<QListWidget *>(w) != nullptr)
        c = SCREEN_CtlColorListBox();
    else if (qobject_cast<QLabel *>(w) != nullptr)
        c = SCREEN_CtlColorStatic();
    else
        return;
    // Only the enabled looks: a disabled control keeps the style's greyed
    // colours, or it would look as editable as an enabled one.
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Text, Pal(c.text));
        p.setColor(g, QPalette::Base, Pal(c.background));
        p.setColor(g, QPalette::WindowText, Pal(c.text));
        if (qobject_cast<QLabel *>(w) != nullptr)
            p.setColor(g, QPalette::Window, Pal(c.background));
    }
    if (qobject_cast<QLabel *>(w) != nullptr)
        w->setAutoFillBackground(true);
    w->setPalette(p);
}

// The user's text went to the core: the field shows as unchanged.
void MarkUnchanged(QWidget *w)
{
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setModified(false);
    else if (auto *combo = qobject_cast<QComboBox *>(w); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->setModified(false);
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        multi->document()->setModified(false);
    ColourControl(w);
}

// Sends the text of the field edited last, when one was.
void CommitPendingEdit(int index)
{
    DialogState &d = dialogs[size_t(index)];
    int number = d.currentEdit;
    d.currentEdit = -1;
    if (number < 0 || size_t(number) >= d.controls.size() || !d.controls[size_t(number)].widget)
        return;
    QWidget *w = d.controls[size_t(number)].widget;
    SCREEN_PostFieldText(index, uint16_t(number), FieldValue(w));
    MarkUnchanged(w);
}

// A click of a button-like control: in command-selection mode a pick,
// else the pending edit goes first and then the button event.
void PressButton(int index, uint32_t number)
{
    if (SCREEN_SelectionMode) {
        SCREEN_PostPick(index, uint16_t(number & SCREEN_CTL_NUMBER_MASK));
        return;
    }
    CommitPendingEdit(index);
    SCREEN_PostButtonEvent(index, uint16_t(number));
}

void PostValue(int index, uint32_t number, const std::string &text)
{
    if (SCREEN_SelectionMode) {
        SCREEN_PostPick(index, uint16_t(number & SCREEN_CTL_NUMBER_MASK));
        return;
    }
    SCREEN_PostFieldText(index, uint16_t(number), text);
}

// Enter presses the default button, Escape asks to close the window.
bool DialogKey(int index, QKeyEvent *e)
{
    DialogState &d = dialogs[size_t(index)];
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    if (e->key() == Qt::Key_Escape) {
        if (SCREEN_SelectionMode)
            SCREEN_SelectionMode = false;
        else if (!SCREEN_Settings.noEscape && !(r.kindFlags & SCREEN_KIND_NO_ESCAPE))
            SCREEN_PostWindowClose(index);
        return true;
    }
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // A field that reports every change sends its line once more.
    QWidget *focus = QApplication::focusWidget();
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const Control &c = d.controls[i];
        if (c.widget && c.widget == focus && c.made.idBase == SCREEN_CTL_LIVE_EDIT) {
            d.currentEdit = -1;
            SCREEN_PostFieldText(index, uint16_t(i), FieldValue(c.widget));
        }
    }
    CommitPendingEdit(index);
    if (d.defaultButton >= 0)
        SCREEN_PostButtonEvent(index, uint16_t(d.defaultButton));
    return true;
}

// A drop-down list or combo box the user leaves sends what it shows: a
// drop-down its text, a combo box its selected item or, with none, its
// edit text (the field edited in it goes with that value, not before).
void ChoiceLeft(int index, QObject *watched)
{
    // The combo box has the focus for its edit part too.
    auto *combo = qobject_cast<QComboBox *>(watched);
    DialogState &d = dialogs[size_t(index)];
    if (!combo || d.applying || SCREEN_SelectionMode)
        return;
    const uint16_t id = uint16_t(combo->property("kv7id").toUInt());
    const uint16_t cls = id & uint16_t(~SCREEN_CTL_NUMBER_MASK);
    const int number = combo->objectName().startsWith("KV7CTL") ? combo->objectName().mid(6).toInt() : -1;
    if (number < 0 || (cls != SCREEN_CTL_DROPDOWN && cls != SCREEN_CTL_COMBO))
        return;
    // A control hidden or let go of with its window or list says nothing.
    if (!combo->isVisible() || size_t(number) >= d.controls.size() || d.controls[size_t(number)].widget != combo)
        return;
    if (cls == SCREEN_CTL_COMBO && d.currentEdit == number)
        d.currentEdit = -1;
    CommitPendingEdit(index);
    SCREEN_PostFieldText(index, uint16_t(number), FieldValue(combo));
    MarkUnchanged(combo);
}

class KeyRouter : public QObject {
public:
    KeyRouter(int index, QObject *parent) : QObject(parent), index_(index) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return DialogKey(index_, static_cast<QKeyEvent *>(event));
        // Opening its own list is no leaving.
        if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            ChoiceLeft(index_, watched);
        return false;
    }

private:
    int index_;
};

// The content under the scroll area: keys that reach it are the dialog's.
class ElementContent : public QWidget {
public:
    ElementContent(int index, QWidget *parent) : QWidget(parent), index_(index)
    {
        setObjectName("KV7DIALOG2");
        setAutoFillBackground(true);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!DialogKey(index_, e))
            QWidget::keyPressEvent(e);
    }

private:
    int index_;
};

// The element area scrolls by dialog cells, and by pages of whole cells
// less two; Qt's own steps (a viewport a page) are replaced whenever it
// sets them again.
class ElementArea : public QScrollArea {
public:
    explicit ElementArea(QWidget *parent) : QScrollArea(parent) { setObjectName("KV7DIALOG"); }
    void SetSteps()
    {
        const ScreenDialogUnits &u = SCREEN_DialogUnits;
        verticalScrollBar()->setSingleStep(u.height);
        verticalScrollBar()->setPageStep(SCREEN_DialogPageStep(viewport()->height(), u.height));
        horizontalScrollBar()->setSingleStep(u.width);
        horizontalScrollBar()->setPageStep(SCREEN_DialogPageStep(viewport()->width(), u.width));
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        SetSteps();
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        bool eaten = QScrollArea::eventFilter(o, e);
        if (e->type() == QEvent::Resize)
            SetSteps();
        return eaten;
    }
    bool event(QEvent *e) override
    {
        bool handled = QScrollArea::event(e);
        if (e->type() == QEvent::LayoutRequest)
            SetSteps();
        return handled;
    }
    bool viewportEvent(QEvent *e) override
    {
        bool handled = QScrollArea::viewportEvent(e);
        if (e->type() == QEvent::Resize)
            SetSteps();
        return handled;
    }
};

// The element area's place in the content area: all of it, or on a window
// with element rows above its cells only those rows, so that the cells
// below stay in view.
QRect AreaRect(int index, const QWidget *host)
{
    QRect rect = host->rect();
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    if (r.headerLines > 0 && r.cellHeight > 0)
        rect.setHeight(std::min<int>(rect.height(), int(r.headerLines * r.cellHeight)));
    return rect;
}

// Keeps the element area over its part of the content area.
class AreaFitter : public QObject {
public:
    AreaFitter(int index, QScrollArea *area, QObject *parent) : QObject(parent), index_(index), area_(area) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && area_)
            area_->setGeometry(AreaRect(index_, static_cast<QWidget *>(watched)));
        return false;
    }

private:
    int index_;
    QPointer<QScrollArea> area_;
};

// The element area of a window, made on the first op 49.
bool EnsureArea(int index)
{
    DialogState &d = dialogs[size_t(index)];
    QWidget *host = ChildContent(index);
    if (!host)
        return false;
    if (d.area && d.area->parentWidget() == host)
        return true;
    d = DialogState{};
    d.area = new ElementArea(host);
    d.area->setFrameShape(QFrame::NoFrame);
    d.area->setWidgetResizable(false);
    d.content = new ElementContent(index, nullptr);
    d.area->setWidget(d.content);
    d.area->setGeometry(AreaRect(index, host));
    host->installEventFilter(new AreaFitter(index, d.area, d.area));
    d.area->show();
    return true;
}

// A new list: the old controls go, and so do the default button and the
// edited field.
void ReleaseControls(DialogState &d)
{
    for (Control &c : d.controls)
        if (c.widget)
            RetireWidget(c.widget);
    d.controls.clear();
    d.strip = nullptr;
    d.defaultButton = -1;
    d.currentEdit = -1;
    d.extent = QSize();
}

QRect ToQRect(const ScreenRect &r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void Place(DialogState &d, QWidget *w, const ScreenRect &r)
{
    w->setGeometry(ToQRect(r));
    d.extent = d.extent.expandedTo(QSize(r.right + SCREEN_DialogUnits.margin, r.bottom + SCREEN_DialogUnits.margin));
}

void AddItems(QComboBox *combo, const std::vector<std::string> &items)
{
    for (const std::string &item : items)
        combo->addItem(Latin(item));
}

// The items of an editable combo box: a leading control byte is no text.
std::vector<std::string> ComboItems(const std::string &text)
{
    std::vector<std::string> items = SCREEN_SplitItems(SCREEN_OptionListText(text));
    for (std::string &item : items)
        if (!item.empty() && uint8_t(item[0]) < 32)
            item.erase(0, 1);
    return items;
}

QWidget *MakeButton(int index, uint32_t number, const ReadDialogElement &e, Control &c, QWidget *parent)
{
    QAbstractButton *button = nullptr;
    switch (c.made.control) {
    case ScreenControl::CheckBox:
        button = new QCheckBox(ButtonLabel(e.text), parent);
        break;
    case ScreenControl::Radio: {
        auto *radio = new QRadioButton(ButtonLabel(e.text), parent);
        radio->setAutoExclusive(false); // the core says which one is set
        button = radio;
        break;
    }
    case ScreenControl::TwoState: {
        // The label up to the first ',' after the icon part; the rest is
        // shown while the state is set.
        size_t from = e.text.rfind("[", 0) == 0 ? std::min(e.text.find(']'), e.text.size()) : 0;
        size_t comma = e.text.find(',', from);
        c.label = ButtonLabel(e.text.substr(0, comma));
        c.alternate = comma == std::string::npos ? c.label : ButtonLabel(e.text.substr(comma + 1));
        button = new QPushButton(c.label, parent);
        break;
    }
    case ScreenControl::Switch:
        button = new QPushButton("+", parent);
        break;
    default:
        if (!e.text.empty() && e.text[0] == DialogGlyphButton::kGlyphLead)
            button = new DialogGlyphButton(e.text, parent);
        else
            button = new QPushButton(ButtonLabel(e.text), parent);
        break;
    }
    button->setFont(fonts.dialog);
    if (button->isCheckable()) {
        // A group of its own: Qt looks for a check box's siblings among all
        // the dialog's controls whenever it is unchecked, unless it has one.
        auto *own = new QButtonGroup(button);
        own->setExclusive(false);
        own->addButton(button);
    }
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        push->setAutoDefault(false);
        push->setDefault(c.made.defaultButton);
    }
    QObject::connect(button, &QAbstractButton::clicked, button, [index, number] { PressButton(index, number); });
    return button;
}

// A push or two-state button whose label starts with an icon shows its
// picture beside the caption (a two-state button's label up to its ',').
void ShowButtonPicture(QWidget *w, const ReadDialogElement &e, const Control &c)
{
    auto *button = qobject_cast<QPushButton *>(w);
    if (button == nullptr || dynamic_cast<DialogGlyphButton *>(w) != nullptr ||
        (c.made.control != ScreenControl::PushButton && c.made.control != ScreenControl::TwoState))
        return;
    std::string label = e.text.substr(0, SCREEN_DIALOG_TEXT_LIMIT);
    if (c.made.control == ScreenControl::TwoState) {
        size_t from = label.rfind("[", 0) == 0 ? std::min(label.find(']'), label.size()) : 0;
        label = label.substr(0, label.find(',', from));
    }
    LabelImages images = SCREEN_MakeLabelImages(label, button->width());
    if (images.icon.isNull())
        return;
    SCREEN_SetIconButton(button, images, false);
    // A two-state button keeps switching its caption; the picture stays.
    if (c.made.control == ScreenControl::TwoState)
        button->setText(c.label);
}

QWidget *MakeControl(int index, uint32_t number, const ReadDialogElement &e, Control &c, QWidget *parent)
{
    DialogState &d = dialogs[size_t(index)];
    const std::string text = e.text.substr(0, SCREEN_DIALOG_TEXT_LIMIT);
    switch (c.made.control) {
    case ScreenControl::CheckBox:
    case ScreenControl::Radio:
    case ScreenControl::TwoState:
    case ScreenControl::PushButton:
    case ScreenControl::Switch:
        return MakeButton(index, number, e, c, parent);
    case ScreenControl::Box:
    case ScreenControl::InnerBox:
        return nullptr; // the second pass
    case ScreenControl::Edit: {
        auto *edit = new QLineEdit(parent);
        edit->setFont(c.made.bold ? fonts.dialogBold : fonts.dialog);
        edit->setMaxLength(int(SCREEN_DIALOG_LINE_LIMIT));
        bool live = c.made.idBase == SCREEN_CTL_LIVE_EDIT;
        QObject::connect(edit, &QLineEdit::textEdited, edit, [index, number, live](const QString &t) {
            DialogState &ds = dialogs[size_t(index)];
            if (ds.applying)
                return;
            if (live) {
                ds.currentEdit = -1;
                SCREEN_PostFieldText(index, uint16_t(number), Bytes(t).substr(0, SCREEN_DIALOG_TEXT_LIMIT));
                return;
            }
            ds.currentEdit = int(number);
        });
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [index, number] {
            if (dialogs[size_t(index)].currentEdit == int(number))
                CommitPendingEdit(index);
        });
        return edit;
    }
    case ScreenControl::MultiEdit: {
        auto *edit = new QPlainTextEdit(parent);
        edit->setFont(fonts.dialog);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [index, number] {
            if (!dialogs[size_t(index)].applying)
                dialogs[size_t(index)].currentEdit = int(number);
        });
        return edit;
    }
    case ScreenControl::Text: {
        auto *label = new QLabel(Latin(text), parent);
        label->setFont(c.made.bold ? fonts.dialogBold : fonts.dialog);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    case ScreenControl::Picture: {
        auto *label = new QLabel(ButtonLabel(text).replace("&&", "&"), parent);
        label->setFont(fonts.dialog);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ScreenControl::Bar:
        return new DialogBar(parent);
    case ScreenControl::DropDown: {
        auto *combo = new QComboBox(parent);
        combo->setFont(fonts.dialog);
        AddItems(combo, SCREEN_DropDownItems(text));
        QObject::connect(combo, &QComboBox::activated, combo, [index, number, combo](int) {
            CommitPendingEdit(index);
            PostValue(index, number, FieldValue(combo));
        });
        return combo;
    }
    case ScreenControl::Combo: {
        auto *combo = new DialogCombo(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setFont(fonts.dialog);
        bool commitOnEdit = c.made.commitOnEdit;
        if (c.made.dropDownValue)
            combo->opened = [index, number] {
                if (!dialogs[size_t(index)].applying)
                    PostValue(index, number, std::string(1, kDropDownOpened));
            };
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [index, number, commitOnEdit] {
            DialogState &ds = dialogs[size_t(index)];
            if (ds.applying)
                return;
            ds.currentEdit = int(number);
            if (commitOnEdit)
                CommitPendingEdit(index);
        });
        QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, combo, [index, number] {
            if (dialogs[size_t(index)].currentEdit == int(number))
                CommitPendingEdit(index);
        });
        QObject::connect(combo, &QComboBox::activated, combo, [index, number, combo](int) {
            DialogState &ds = dialogs[size_t(index)];
            if (ds.currentEdit == int(number))
                ds.currentEdit = -1;
            CommitPendingEdit(index);
            PostValue(index, number, FieldValue(combo));
        });
        return combo;
    }
    case ScreenControl::ListBox: {
        auto *list = new QListWidget(parent);
        list->setFont(fonts.dialog);
        for (const std::string &item : SCREEN_SplitItems(text))
            list->addItem(Latin(item));
        if (c.made.multiSelect)
            list->setSelectionMode(QAbstractItemView::MultiSelection);
        if (c.made.dragList) {
            list->setDragDropMode(QAbstractItemView::InternalMove);
            list->setDefaultDropAction(Qt::MoveAction);
            // The new order goes to the core as the list's value.
            QObject::connect(list->model(), &QAbstractItemModel::rowsMoved, list, [index, number, list] {
                if (dialogs[size_t(index)].applying)
                    return;
                std::vector<std::string> order;
                for (int i = 0; i < list->count(); ++i)
                    order.push_back(Bytes(list->item(i)->text()));
                PostValue(index, number, SCREEN_JoinItems(order));
            });
        }
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [index, number, list] {
            if (dialogs[size_t(index)].applying)
                return;
            std::vector<std::string> selected;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->isSelected())
                    selected.push_back(Bytes(list->item(i)->text()));
            CommitPendingEdit(index);
            PostValue(index, number, SCREEN_JoinItems(selected));
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [index, number] {
            CommitPendingEdit(index);
            PostValue(index, number, ",");
        });
        return list;
    }
    case ScreenControl::TabBar: {
        auto *strip = new DialogTabStrip(text, parent);
        d.strip = strip;
        DialogTabBar *bar = strip->Bar();
        QObject::connect(bar, &QTabBar::tabBarClicked, bar, [index, bar](int tab) {
            if (tab >= 0 && !dialogs[size_t(index)].applying)
                PressButton(index, bar->tabData(tab).toUInt());
        });
        return strip;
    }
    case ScreenControl::Tab:
        if (d.strip) {
            c.strip = d.strip;
            c.tab = d.strip->AddTab(text, number, ToQRect(SCREEN_ControlRect(e.code, e, SCREEN_DialogUnits)));
        }
        return nullptr;
    case ScreenControl::TextView: {
        auto *view = new QPlainTextEdit(parent);
        view->setReadOnly(true);
        view->setFont(fonts.dialog);
        // Its style bytes came as the record's style word; the text comes with op 50.
        return view;
    }
    }
    return nullptr;
}

void MakeBoxes(DialogState &d, std::vector<PendingBox> &boxes)
{
    for (const PendingBox &b : boxes) {
        auto *box = new DialogBox(b.text, d.content);
        box->setObjectName(QString("KV7BOX%1").arg(b.number));
        Place(d, box, b.rect);
        box->lower();
        box->show();
        if (b.number < d.controls.size())
            d.controls[b.number].widget = box;
    }
    boxes.clear();
}

// The texts shown by a list box: selects by exact text.
void SelectListItems(QListWidget *list, const std::string &value, bool multi)
{
    std::vector<std::string> wanted = SCREEN_SplitItems(value);
    if (multi) {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            if (std::find(wanted.begin(), wanted.end(), Bytes(list->item(i)->text())) != wanted.end())
                list->item(i)->setSelected(true);
        return;
    }
    if (wanted.empty()) {
        list->setCurrentRow(-1);
        list->clearSelection();
        return;
    }
    for (int i = 0; i < list->count(); ++i)
        if (Bytes(list->item(i)->text()) == value)
            list->setCurrentRow(i);
}

void ApplyChange(int index, const ReadDialogChange &change)
{
    DialogState &d = dialogs[size_t(index)];
    if (change.id >= d.controls.size())
        return;
    Control &c = d.controls[change.id];
    QWidget *w = c.widget;
    bool options = change.state == screen::SCREEN_DLG_OPTIONS_STATE;
    uint8_t code = change.code;
    if (c.made.control == ScreenControl::Tab) {
        QTabBar *bar = c.strip ? c.strip->Bar() : nullptr;
        if (bar && c.tab >= 0 && c.tab < bar->count()) {
            QSignalBlocker quiet(bar);
            bar->setTabEnabled(c.tab, !(change.state & 2));
            if (change.state & 1)
                bar->setCurrentIndex(c.tab);
        }
        return;
    }
    if (!w)
        return;
    bool wideState = code == 6 || code == 9 || (code >= 17 && code <= 20) || code == 22;
    if (!options)
        w->setEnabled(!((change.state & 2) || (wideState && change.state >= 2)));
    QString text = Latin(change.text);
    switch (code) {
    case 1:
    case 2:
    case 33:
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            QSignalBlocker quiet(b);
            if (c.made.control == ScreenControl::Switch)
                b->setText((change.state & 1) ? "-" : "+");
            else
                b->setChecked(change.state & 1);
        }
        break;
    case 3:
        // Plain buttons take only the enable state; a two-state button shows
        // its second text while bit 0 is set.
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && c.made.control == ScreenControl::TwoState)
            b->setText((change.state & 1) ? c.alternate : c.label);
        break;
    case 6:
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            QString line = text.left(int(SCREEN_DIALOG_LINE_LIMIT));
            if (edit->text() != line) {
                int caret = edit->cursorPosition();
                edit->setText(line);
                if (c.made.idBase == SCREEN_CTL_LIVE_EDIT)
                    edit->setCursorPosition(std::min(caret, int(line.size())));
            }
        } else if (auto *multi = qobject_cast<QPlainTextEdit *>(w)) {
            if (multi->toPlainText() != text)
                multi->setPlainText(text);
        }
        break;
    case 7:
    case 22:
        if (auto *label = qobject_cast<QLabel *>(w))
            label->setText(text);
        break;
    case 8:
        if (auto *bar = dynamic_cast<DialogBar *>(w))
            bar->SetLevel(0, change.state, change.end, change.start);
        break;
    case 12:
        if (auto *bar = dynamic_cast<DialogBar *>(w))
            bar->SetSegments(change.state, change.text);
        else if (auto *label = qobject_cast<QLabel *>(w))
            label->setText(text);
        break;
    case 9:
    case 20:
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (options) {
                QString keep = combo->currentText();
                combo->clear();
                AddItems(combo, combo->isEditable() ? ComboItems(change.text)
                                                    : SCREEN_DropDownItems(SCREEN_OptionListText(change.text)));
                if (combo->isEditable())
                    combo->setEditText(keep);
                else
                    combo->setCurrentIndex(combo->findText(keep, Qt::MatchExactly));
            } else if (combo->isEditable()) {
                if (d.currentEdit != int(change.id) && combo->currentText() != text)
                    combo->setEditText(text);
            } else {
                combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
            }
        }
        break;
    case 17:
    case 18:
    case 19:
        if (auto *list = qobject_cast<QListWidget *>(w)) {
            if (options) {
                list->clear();
                for (const std::string &item : SCREEN_SplitItems(SCREEN_OptionListText(change.text)))
                    list->addItem(Latin(item));
            } else {
                SelectListItems(list, change.text, c.made.multiSelect);
            }
        }
        break;
    case 36:
        if (auto *view = qobject_cast<QPlainTextEdit *>(w))
            view->setPlainText(text);
        break;
    default:
        break;
    }
}

// A dialog window grows to show all its controls (as far as the frame's
// area allows); the core sized it in its own cells.
void FitDialogWindow(int index, const DialogState &d)
{
    QWidget *outer = ChildWidget(index), *host = ChildContent(index);
    if (!outer || !host || SCREEN_Windows[size_t(index)].windowClass != ScreenWindowClass::Dialog)
        return;
    QSize grow = (d.extent - host->size()).expandedTo(QSize(0, 0));
    if (grow.isNull())
        return;
    QSize size = outer->size() + grow;
    if (frame.mdi && SCREEN_Windows[size_t(index)].mdiChild)
        size = size.boundedTo(frame.mdi->viewport()->size());
    outer->resize(size);
}

} // namespace

void DialogElements(int index, const std::vector<ReadDialogElement> &elements, uint32_t first)
{
    if (!DialogWindowValid(index) || !EnsureArea(index))
        return;
    DialogState &d = dialogs[size_t(index)];
    // The core sends the list again whenever it lays the window out anew
    // (a size change): the same list keeps its controls and what they show.
    if (first == 0 && !d.controls.empty() && elements == d.records)
        return;
    d.content->hide();
    if (first == 0) {
        ReleaseControls(d);
        d.records.clear();
    }
    d.records.insert(d.records.end(), elements.begin(), elements.end());
    d.applying = true;
    const ScreenDialogUnits &u = SCREEN_DialogUnits;
    if (!d.keys)
        d.keys = new KeyRouter(index, d.content);
    QObject *keys = d.keys;
    // First pass: every control but the boxes.
    uint32_t number = first;
    for (const ReadDialogElement &e : elements) {
        Control c;
        c.kind = e.code;
        c.made = SCREEN_ControlKindOf(e.code);
        if (d.controls.size() <= number)
            d.controls.resize(number + 1);
        QWidget *w = MakeControl(index, number, e, c, d.content);
        if (w) {
            c.widget = w;
            uint16_t id = uint16_t(c.made.idBase + (number & SCREEN_CTL_NUMBER_MASK));
            w->setObjectName(QString("KV7CTL%1").arg(number));
            w->setProperty("kv7id", id);
            ColourControl(w);
            if (auto *edit = qobject_cast<QLineEdit *>(w))
                QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { ColourControl(edit); });
            else if (auto *combo = qobject_cast<QComboBox *>(w); combo != nullptr && combo->lineEdit() != nullptr)
                QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [combo] { ColourControl(combo); });
            else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
                QObject::connect(multi, &QPlainTextEdit::textChanged, multi, [multi] { ColourControl(multi); });
            Place(d, w, SCREEN_ControlRect(e.code, e, u));
            ShowButtonPicture(w, e, c);
            if (c.made.control != ScreenControl::MultiEdit && c.made.control != ScreenControl::TextView) {
                w->installEventFilter(keys);
                if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
                    combo->lineEdit()->installEventFilter(keys);
            }
            if (auto *strip = dynamic_cast<DialogTabStrip *>(w)) {
                // Under the controls that lie on its pages.
                strip->Bar()->installEventFilter(keys);
                strip->lower();
            }
            w->show();
            if (c.made.defaultButton)
                d.defaultButton = int(number);
        } else if (c.made.control == ScreenControl::Tab && c.strip) {
            // The strip grew to hold the tab.
            QRect g = c.strip->geometry();
            d.extent = d.extent.expandedTo(QSize(g.right() + 1 + u.margin, g.bottom() + 1 + u.margin));
        }
        d.controls[number] = c;
        ++number;
    }
    // Second pass: a box is made after the inner boxes held before it, and
    // at most this many wait.
    std::vector<PendingBox> pending;
    number = first;
    for (const ReadDialogElement &e : elements) {
        ScreenControl made = SCREEN_ControlKindOf(e.code).control;
        if (made == ScreenControl::InnerBox) {
            if (pending.size() == size_t(SCREEN_DIALOG_PENDING_BOXES))
                MakeBoxes(d, pending);
            pending.push_back(PendingBox{e.text, SCREEN_ControlRect(e.code, e, u), number});
        } else if (made == ScreenControl::Box) {
            MakeBoxes(d, pending);
            std::vector<PendingBox> one{PendingBox{e.text, SCREEN_ControlRect(e.code, e, u), number}};
            MakeBoxes(d, one);
        }
        ++number;
    }
    MakeBoxes(d, pending);
    d.content->resize(d.extent.expandedTo(QSize(1, 1)));
    d.applying = false;
    d.content->show();
    // Outside the packet: the size change is reported to the core, which
    // must not see it while it is still sending this window's states.
    QTimer::singleShot(0, d.content, [index] { FitDialogWindow(index, dialogs[size_t(index)]); });
}

void DialogChanges(int index, const std::vector<ReadDialogChange> &changes)
{
    if (!DialogWindowValid(index))
        return;
    DialogState &d = dialogs[size_t(index)];
    if (!d.content)
        return;
    d.applying = true;
    for (const ReadDialogChange &change : changes) {
        ApplyChange(index, change);
        // A value the core set is no change of the user's.
        if (change.id < d.controls.size() && change.state != screen::SCREEN_DLG_OPTIONS_STATE)
            MarkUnchanged(d.controls[change.id].widget);
    }
    d.applying = false;
}

QWidget *DialogArea(int index)
{
    return DialogWindowValid(index) ? dialogs[size_t(index)].area.data() : nullptr;
}

QWidget *DialogControl(int index, uint32_t number)
{
    if (!DialogWindowValid(index) || number >= dialogs[size_t(index)].controls.size())
        return nullptr;
    const Control &c = dialogs[size_t(index)].controls[number];
    if (c.made.control == ScreenControl::Tab)
        return c.strip ? c.strip->Bar() : nullptr;
    return c.widget;
}

} // namespace screenqt
