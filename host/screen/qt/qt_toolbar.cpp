// The frame's toolbar: the host's Stop and the core's tools as tool buttons
// in rows that wrap when the frame is narrower than the tools. Every tool
// holds its action, which the strip also carries, so the tools can be found
// by their actions; picking one posts its id. A tool shows its picture (the
// item's image: ":name", an inline icon text or a pixel string), or its
// tooltip as text when it has none.
#include "host/screen/qt/qt_icons.h"
#include "host/screen/qt/qt_internal.h"

#include <QPainter>
#include <QToolButton>

namespace screenqt {

namespace {

constexpr uint8_t kSeparatorKind = 16;
constexpr uint8_t kDisabledFlag = 128;
constexpr uint32_t kStopId = 0xFFFF;      // the definition's own Stop (command 208)
constexpr uint16_t kStopEvent = 0x5000;
constexpr size_t kMostTools = 500;
constexpr int kLeft = 4, kTop = 2, kGap = 1, kSeparatorWidth = 8, kBelow = 6;

class ToolSeparator : public QWidget {
public:
    explicit ToolSeparator(QWidget *parent) : QWidget(parent) { setFixedWidth(kSeparatorWidth); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int x = width() / 2;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(x - 1, 2, x - 1, height() - 3);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x, 2, x, height() - 3);
    }
};

} // namespace

ToolStrip::ToolStrip(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAutoFillBackground(true);
}

int ToolStrip::Place(int width, bool move) const
{
    int x = kLeft, y = kTop, rowHeight = 0, bottom = -1;
    for (QWidget *w : items_) {
        if (w->isHidden())
            continue;
        QSize s = w->sizeHint();
        if (dynamic_cast<const ToolSeparator *>(w) == nullptr && rowHeight == 0)
            rowHeight = s.height();
        s.setWidth(std::max(s.width(), 1));
        // A tool that does not fit the row starts the next, unless it is
        // the row's first.
        if (x > kLeft && x + s.width() > width - kLeft) {
            x = kLeft;
            y += rowHeight + kGap;
        }
        const int h = rowHeight > 0 ? rowHeight : s.height();
        if (move)
            w->setGeometry(x, y, s.width(), h);
        bottom = y + h;
        x += s.width() + kGap;
    }
    return bottom < 0 ? kTop + kBelow : bottom + kBelow;
}

int ToolStrip::heightForWidth(int width) const
{
    return Place(width, false);
}

QSize ToolStrip::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return QSize(w, Place(w, false));
}

QSize ToolStrip::minimumSizeHint() const
{
    return QSize(kLeft * 2, sizeHint().height());
}

void ToolStrip::resizeEvent(QResizeEvent *)
{
    const int h = Place(width(), true);
    if (h != height())
        updateGeometry();
}

QToolButton *ToolStrip::AddTool(QAction *action)
{
    addAction(action);
    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(QSize(SCREEN_ICON_SIZE, SCREEN_ICON_SIZE));
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setObjectName(action->objectName() + "Button");
    button->show();
    items_.push_back(button);
    return button;
}

void ToolStrip::AddSeparator()
{
    auto *sep = new QAction(this);
    sep->setSeparator(true);
    addAction(sep);
    auto *w = new ToolSeparator(this);
    w->show();
    items_.push_back(w);
}

void ToolStrip::Clear(bool showStop)
{
    std::vector<QWidget *> kept;
    for (QWidget *w : items_) {
        auto *b = qobject_cast<QToolButton *>(w);
        if (b != nullptr && b->defaultAction() == stop_) {
            b->setVisible(showStop);
            kept.push_back(w);
            continue;
        }
        RetireWidget(w);
    }
    items_ = kept;
    for (QAction *a : actions())
        if (a != stop_) {
            removeAction(a);
            a->deleteLater();
        }
}

void ToolStrip::Relayout()
{
    Place(width(), true);
    updateGeometry();
}

ToolStrip *CreateToolStrip(QWidget *parent)
{
    auto *strip = new ToolStrip(parent);
    strip->setObjectName("toolbar");
    auto *stop = new QAction(QtIconByName("STOP"), "Stop", strip);
    stop->setObjectName("stop");
    stop->setProperty("stopTool", true);
    stop->setToolTip("Stop");
    QObject::connect(stop, &QAction::triggered, [] { SCREEN_PostEventCode(kStopEvent); });
    stop->setEnabled(false);
    strip->stop_ = stop;
    strip->AddTool(stop);
    return strip;
}

void SetStopToolsEnabled(bool busy)
{
    if (frame.toolbar == nullptr)
        return;
    for (QAction *a : frame.toolbar->actions())
        if (a->property("stopTool").toBool())
            a->setEnabled(busy);
}

void ApplyToolbar(const screen::ReadMenu &menu)
{
    ToolStrip *strip = frame.toolbar;
    bool ownStop = false;
    for (const auto &item : menu.items)
        ownStop = ownStop || ((item.kind & 31) != kSeparatorKind && item.id == kStopId);
    // The host's Stop stays first, unless the definition holds its own.
    strip->Clear(!ownStop);
    if (!ownStop && !menu.items.empty())
        strip->AddSeparator();
    size_t shown = 0;
    for (const auto &item : menu.items) {
        if (shown++ == kMostTools)
            break;
        if ((item.kind & 31) == kSeparatorKind) {
            strip->AddSeparator();
            continue;
        }
        QString tip = QString::fromLatin1(HOST_StripIconPrefix(item.label).c_str());
        auto *action = new QAction(SCREEN_MakeLabelImages(item.image, 0).icon, tip, strip);
        action->setObjectName(QString("tool%1").arg(item.id));
        action->setToolTip(WrappedTip(tip, TIP_WIDTH_BUTTONS));
        action->setData(int(item.id));
        if (item.id == kStopId) {
            // Command 208: it stops what runs, and only while something runs.
            action->setProperty("stopTool", true);
            action->setEnabled(frame.busy);
            QObject::connect(action, &QAction::triggered, [] { SCREEN_PostEventCode(kStopEvent); });
        } else {
            action->setEnabled((item.kind & kDisabledFlag) == 0);
            const uint16_t id = uint16_t(item.id);
            QObject::connect(action, &QAction::triggered, [id] { SCREEN_PostUserMenuCommand(id); });
        }
        strip->AddTool(action);
    }
    strip->Relayout();
}

} // namespace screenqt
