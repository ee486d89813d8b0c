// The two button rows of a character window: the button row below its
// header (op 39: buttons, labels, an edit field, status items and a level
// bar), whose buttons post the row's item words, and the soft-button row
// along its bottom edge (op 45), whose buttons post their index.
#include "host/screen/qt/qt_window_buttons.h"

#include "host/screen/qt/qt_internal.h"
#include "host/screen/qt/qt_icons.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include <array>
#include <vector>

namespace screenqt {

bool SCREEN_LayoutButtonRow(std::vector<RowButtonWidth> &buttons, int width, int softkeyWidth)
{
    if (buttons.empty())
        return false;
    const int m = softkeyWidth / 3;
    int64_t total = 0, preferred = 0;
    bool narrower = false, wider = false;
    for (const RowButtonWidth &b : buttons) {
        total += b.current;
        preferred += b.preferred;
        narrower = narrower || b.current < b.preferred;
        wider = wider || b.current > m;
    }
    if (width == total || (width > total && !narrower) || (width < total && !wider) || preferred <= 0)
        return false;
    // First pass: the controls whose share is out of bounds are fixed.
    std::vector<bool> fixed(buttons.size(), false);
    int64_t left = width, leftPreferred = preferred;
    for (size_t i = 0; i < buttons.size(); ++i) {
        RowButtonWidth &b = buttons[i];
        const int64_t share = int64_t(b.preferred) * width / preferred;
        if (share < m)
            b.current = m;
        else if (share > b.preferred)
            b.current = b.preferred;
        else
            continue;
        fixed[i] = true;
        left -= b.current;
        leftPreferred -= b.preferred;
    }
    // Second pass: the others share what is left, in order.
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (fixed[i])
            continue;
        RowButtonWidth &b = buttons[i];
        int64_t share = leftPreferred > 0 ? int64_t(b.preferred) * left / leftPreferred : m;
        share = std::min<int64_t>(std::max<int64_t>(share, m), b.preferred);
        b.current = int(share);
        left -= share;
        leftPreferred -= b.preferred;
    }
    return true;
}

namespace {

constexpr int kTextRoom = 5;      // a text button's label room is its width less this
constexpr int kPictureRoom = 24;  // beside a picture
constexpr int kLabelLimit = 256;  // characters of a label that are read

int RowHeight()
{
    return frame.metrics.softkeyHeight;
}

// The text a button shows for its label: "&&" is one "&".
int ShownWidth(const QString &text, int font)
{
    return QFontMetrics(InterfaceFont(font)).horizontalAdvance(QString(text).replace("&&", "&"));
}

} // namespace

ButtonLabelFit SCREEN_FitButtonLabelText(const QString &label, int width, bool picture)
{
    ButtonLabelFit fit;
    const QString text = label.left(kLabelLimit);
    fit.room = width - (picture ? kPictureRoom : kTextRoom);
    fit.font = SCREEN_FitFont(text, fit.room, 0);
    fit.textWidth = ShownWidth(text, fit.font);
    fit.fits = fit.textWidth <= fit.room;
    if (picture) {
        fit.leftMargin = fit.fits ? (fit.room - fit.textWidth) / 2 : (fit.room + 3) / 2;
        fit.rightMargin = fit.fits ? 3 : 1000;
    }
    return fit;
}

ButtonLabelFit SCREEN_FitButtonLabel(QPushButton *button, int width, int height)
{
    const QString label = button->property("kv7label").toString();
    const bool picture = !button->icon().isNull();
    const ButtonLabelFit fit = SCREEN_FitButtonLabelText(label, width, picture);
    button->setFont(InterfaceFont(fit.font));
    // Beside a picture a caption shows whole or not at all: the picture
    // alone, never a cut caption (the tooltip keeps the whole text).
    button->setText(picture && !fit.fits ? QString() : label);
    button->resize(width, height);
    return fit;
}

namespace {

// The button row lays its controls out itself: each asks for a width (its
// preferred one, from its kind or its text); when the row is too narrow for
// them all they share its width, never below a third of a softkey, and a
// button whose width changed gets its label fitted again. The first status
// item also takes whatever room is left at the right.
class ButtonRowLayout : public QLayout {
public:
    explicit ButtonRowLayout(QWidget *row) : QLayout(row) {}
    ~ButtonRowLayout() override
    {
        for (Slot &s : slots_)
            delete s.item;
    }

    void Add(QWidget *w, int preferred, bool fill, bool textButton)
    {
        addChildWidget(w);
        slots_.push_back({new QWidgetItem(w), {preferred, preferred}, fill, textButton});
        invalidate();
    }

    void addItem(QLayoutItem *item) override { slots_.push_back({item, {}, false, false}); }
    int count() const override { return int(slots_.size()); }
    QLayoutItem *itemAt(int i) const override
    {
        return i >= 0 && i < count() ? slots_[size_t(i)].item : nullptr;
    }
    QLayoutItem *takeAt(int i) override
    {
        if (i < 0 || i >= count())
            return nullptr;
        QLayoutItem *item = slots_[size_t(i)].item;
        slots_.erase(slots_.begin() + i);
        return item;
    }
    QSize sizeHint() const override
    {
        int w = 0;
        for (const Slot &s : slots_)
            w += s.widths.preferred;
        const QMargins m = contentsMargins();
        return {w + m.left() + m.right(), RowHeight() + m.top() + m.bottom()};
    }
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        return {0, RowHeight() + m.top() + m.bottom()};
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QRect area = rect.marginsRemoved(contentsMargins());
        std::vector<RowButtonWidth> widths;
        for (const Slot &s : slots_)
            widths.push_back(s.widths);
        SCREEN_LayoutButtonRow(widths, area.width(), frame.metrics.softkeyWidth);
        int used = 0;
        for (const RowButtonWidth &w : widths)
            used += w.current;
        int spare = std::max(0, area.width() - used);
        int x = area.x();
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot &s = slots_[i];
            const bool changed = widths[i].current != s.widths.current;
            s.widths = widths[i];
            int width = s.widths.current;
            if (s.fill) {
                width += spare;
                spare = 0;
            }
            QWidget *w = s.item->widget();
            const int height = std::min(area.height(), w ? w->maximumHeight() : area.height());
            const int y = area.y() + (area.height() - height) / 2;
            if (changed && s.textButton)
                SCREEN_FitButtonLabel(static_cast<QPushButton *>(w), width, height);
            s.item->setGeometry(QRect(x, y, width, height));
            x += width;
        }
    }

private:
    struct Slot {
        QLayoutItem *item;
        RowButtonWidth widths;
        bool fill, textButton;
    };
    std::vector<Slot> slots_;
};

// The soft-button row places its buttons itself, each softkey-wide from
// the left; only as many whole buttons as the row's room holds are shown,
// so a narrow window never squeezes them over each other, and widening it
// brings the others back. The corner of a scroll bar's width at the right
// stays free for the window's size grip. At least one button shows in any
// width, at most all fifty. The row's layout holds only what shows in place
// of the buttons (an editor's status text).
class SoftRow : public QWidget {
public:
    SoftRow()
    {
        setObjectName("KV7SOFTBUTTON");
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    std::array<QPushButton *, SCREEN_ROW_BUTTONS> buttons{};
    int labelled = 0;   // the buttons that have a label, from the first

    int Fitting() const
    {
        const int corner = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return std::clamp((width() - corner) / std::max(frame.metrics.softkeyWidth, 1), 1, int(SCREEN_ROW_BUTTONS));
    }

    // New labels show the buttons again; a resize keeps a text shown
    // instead of them. Showing a button can lay the window out again and
    // resize the row on the way: the row is then placed once more.
    void Place(bool labelsNew)
    {
        if (placing_) {
            again_ = true;
            return;
        }
        placing_ = true;
        do {
            again_ = false;
            bool textShown = false;
            if (!labelsNew)
                for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    textShown = textShown || (!qobject_cast<QPushButton *>(w) && w->isVisibleTo(this));
            labelsNew = false;
            const int shown = textShown ? 0 : std::min(labelled, Fitting());
            for (int i = 0; i < SCREEN_ROW_BUTTONS && !again_; ++i) {
                QPushButton *b = buttons[size_t(i)];
                if (!b)
                    continue;
                b->move(i * frame.metrics.softkeyWidth, 0);
                b->setVisible(i < shown);
            }
        } while (again_);
        placing_ = false;
    }

    QSize sizeHint() const override { return {frame.metrics.softkeyWidth, frame.metrics.softkeyHeight}; }

protected:
    void resizeEvent(QResizeEvent *) override { Place(false); }

private:
    bool placing_ = false, again_ = false;
};

struct Rows {
    QPointer<QWidget> buttons;
    QPointer<SoftRow> soft;
    QPointer<QWidget> client;   // the client the rows were made for
    // What the button row shows: the window's buttons, labels and edit
    // field, then its status items and level bar, which the core also
    // sends alone when only they changed.
    std::vector<ScreenRowItem> buttonItems, statusItems;
};

std::array<Rows, SCREEN_WINDOW_RECORDS> rows;

bool RowWindowValid(int index)
{
    return index >= 0 && index < SCREEN_WINDOW_RECORDS && ChildClient(index);
}

// The rows of a window whose client was made again are made again too.
Rows &RowsOf(int index)
{
    Rows &r = rows[size_t(index)];
    if (r.client != ChildClient(index)) {
        r = Rows{};
        r.client = ChildClient(index);
    }
    return r;
}

int clickFocus = -1;

// A press on a row button marks its window before anything the press sets
// off (the window's activation) moves the focus; the mark goes once the
// click is over.
class PressMark : public QObject {
public:
    PressMark(int index, QObject *parent) : QObject(parent), index_(index) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress)
            clickFocus = index_;
        else if (e->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [] { clickFocus = -1; });
        return false;
    }

private:
    int index_;
};

void MarkPresses(QPushButton *b, int index) { b->installEventFilter(new PressMark(index, b)); }

void PostRowItem(int index, uint16_t id)
{
    if (SCREEN_SelectionMode)
        return;
    if (QWidget *client = ChildClient(index)) {
        ButtonClickFocus mark(index);
        client->setFocus();
    }
    SCREEN_PostButtonEvent(index, SCREEN_RowItemWord(id));
}

QPushButton *RowButton(int index, uint16_t id, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString("KV7ROW%1").arg(id));
    b->setProperty("kv7id", id);
    b->setFont(fonts.dialog);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(RowHeight());
    MarkPresses(b, index);
    QObject::connect(b, &QPushButton::clicked, b, [index, id] { PostRowItem(index, id); });
    return b;
}


} // namespace

ButtonClickFocus::ButtonClickFocus(int index) : was_(clickFocus) { clickFocus = index; }
ButtonClickFocus::~ButtonClickFocus() { clickFocus = was_; }
bool ButtonClickFocus::Marks(int index) { return index >= 0 && clickFocus == index; }

void ChildButtonRow(int index, const std::vector<ScreenRowItem> &sent)
{
    if (!RowWindowValid(index))
        return;
    Rows &r = RowsOf(index);
    const std::vector<ScreenRowItem> items = SCREEN_MergeRowItems(&r.buttonItems, &r.statusItems, sent);
    if (r.buttons)
        RetireWidget(r.buttons);
    auto *row = new QWidget;
    row->setObjectName("KV7SOFTKEYS");
    row->setAutoFillBackground(true);
    auto *layout = new ButtonRowLayout(row);
    layout->setContentsMargins(0, 0, 0, 2);
    const int b = frame.metrics.softkeyWidth;
    uint16_t number = 0;
    bool filled = false;
    for (const ScreenRowItem &item : items) {
        QString text = QString::fromLatin1(item.text.c_str());
        switch (SCREEN_RowRole(item.kind)) {
        case ScreenRowRole::Button: {
            QPushButton *button = RowButton(index, uint16_t(SCREEN_ROW_FIRST_ID + number), ButtonLabelText(item.text), row);
            const int width = SCREEN_RowButtonWidth(item.kind, b);
            // An icon prefix shows its picture beside the caption.
            const LabelImages images = SCREEN_MakeLabelImages(item.text, width);
            if (!images.icon.isNull())
                SCREEN_SetIconButtonCentred(button, images);
            button->setProperty("kv7label", button->text());
            SCREEN_FitButtonLabel(button, width, RowHeight());
            button->setEnabled(!item.disabled);
            button->setToolTip(text.left(80));
            layout->Add(button, width, false, true);
            ++number;
            break;
        }
        case ScreenRowRole::LabelAndEdit:
        case ScreenRowRole::Label: {
            auto *label = new QLabel(text, row);
            label->setObjectName("KV7ROW269");
            label->setFont(fonts.dialog);
            label->setAlignment(Qt::AlignCenter);
            layout->Add(label, label->sizeHint().width() + 8, false, false);
            if (SCREEN_RowRole(item.kind) == ScreenRowRole::LabelAndEdit) {
                auto *edit = new QLineEdit(row);
                edit->setObjectName("KV7ROW261");
                edit->setFont(fonts.dialog);
                edit->setMaximumHeight(RowHeight());
                QObject::connect(edit, &QLineEdit::returnPressed, edit,
                                 [index, edit] { SCREEN_PostInlineLine(index, edit->text().toLatin1().toStdString()); });
                layout->Add(edit, 10 * frame.metrics.charWidth, false, false);
            }
            break;
        }
        case ScreenRowRole::Status:
        case ScreenRowRole::SecondStatus: {
            QPushButton *status = RowButton(index, SCREEN_ROW_STATUS_ID, text, row);
            status->setFlat(true);
            QFont font = fonts.dialog;
            font.setBold(item.kind == 5);
            status->setFont(font);
            // A status longer than the row's room (an editor's file, mode
            // and position) starts at its left and is cut at the right,
            // inside its own place.
            status->setStyleSheet("text-align: left; padding-left: 4px;");
            status->setMinimumWidth(1);
            // A status asks for a softkey's width at most, so that a long
            // one never squeezes the buttons; the first one also takes the
            // room left at the row's end.
            const bool fill = !filled;
            filled = true;
            layout->Add(status, std::min(status->sizeHint().width(), b), fill, false);
            break;
        }
        case ScreenRowRole::Level: {
            // The level is the first text byte minus 1, in half percent.
            auto *bar = new QProgressBar(row);
            bar->setObjectName("KV7ROWLEVEL");
            bar->setRange(0, SCREEN_DIALOG_LEVEL_MAX);
            bar->setTextVisible(false);
            bar->setValue(item.text.empty() ? 0 : SCREEN_ClampLevel(uint8_t(item.text[0]) - 1));
            bar->setFixedHeight(RowHeight() - 4);
            layout->Add(bar, 10 * frame.metrics.charWidth, false, false);
            break;
        }
        }
    }
    r.buttons = row;
    ChildAttachRow(index, row, true);
    row->setVisible(!items.empty());
}

void ChildSoftButtons(int index, const std::vector<std::pair<uint8_t, std::string>> &labels)
{
    if (!RowWindowValid(index))
        return;
    Rows &r = RowsOf(index);
    if (!r.soft) {
        auto *row = new SoftRow;
        row->setFixedHeight(frame.metrics.softkeyHeight);
        bool editor = SCREEN_Windows[size_t(index)].windowClass == ScreenWindowClass::Editor;
        for (int i = 0; i < SCREEN_ROW_BUTTONS; ++i) {
            auto *b = new QPushButton(row);
            b->setObjectName(QString("KV7SOFT%1").arg(i));
            b->setFocusPolicy(Qt::NoFocus);
            b->setFixedSize(frame.metrics.softkeyWidth, frame.metrics.softkeyHeight);
            b->hide();
            MarkPresses(b, index);
            QObject::connect(b, &QPushButton::clicked, b, [index, i, editor] {
                if (SCREEN_SelectionMode) {
                    SCREEN_PostPick(index, uint16_t(0x8100 + i));
                    return;
                }
                // An editor's press is its caret's report, of kind 3.
                if (!editor || !EditorReportSoftButton(index, i))
                    SCREEN_PostSoftButton(index, i, editor);
                if (QWidget *client = ChildClient(index)) {
                    ButtonClickFocus mark(index);
                    client->setFocus();
                }
            });
            row->buttons[size_t(i)] = b;
        }
        r.soft = row;
        ChildAttachRow(index, row, false);
    }
    for (size_t i = 0; i < r.soft->buttons.size(); ++i) {
        QPushButton *b = r.soft->buttons[i];
        if (i < labels.size()) {
            // Buttons are reused: a label without a picture clears the last one.
            // Labels follow the command window's softkey rules: a long one
            // moves to a narrower softkey font so that it shows whole.
            const LabelImages images = SCREEN_MakeLabelImages(labels[i].second, b->width());
            if (images.icon.isNull()) {
                b->setIcon(QIcon());
                QString text = images.text;
                SCREEN_FitSoftkeyLabel(b, &text);
                b->setText(text.replace("&", "&&"));
            } else {
                SCREEN_SetIconButtonCentred(b, images);
                b->setFont(InterfaceFont(images.font));
            }
            b->setEnabled(!(labels[i].first & 0x80));
        }
    }
    r.soft->labelled = int(std::min(labels.size(), r.soft->buttons.size()));
    r.soft->Place(true);
    r.soft->setVisible(!labels.empty());
}

QWidget *ChildButtonRowWidget(int index)
{
    return index >= 0 && index < SCREEN_WINDOW_RECORDS ? rows[size_t(index)].buttons.data() : nullptr;
}

QWidget *ChildSoftButtonRowWidget(int index)
{
    return index >= 0 && index < SCREEN_WINDOW_RECORDS ? rows[size_t(index)].soft.data() : nullptr;
}

} // namespace screenqt
