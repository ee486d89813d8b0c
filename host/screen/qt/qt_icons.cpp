// The built-in icons and the icon prefixes of labels as Qt icons, and the
// buttons that show a picture beside their caption.
#include "host/screen/qt/qt_icons.h"

#include "host/screen/qt/qt_internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <array>
#include <vector>

namespace screenqt {

namespace {

constexpr int kIconTextGap = 16;   // the picture's width beside a label's text

// The icons of the whole table together with the colours they were painted from, so that a colour
// change can be noticed by comparison.
struct TableCache {
    std::array<uint32_t, 256> colours{};
    std::vector<QIcon> icons;
};

TableCache &Cache()
{
    static TableCache cache;
    // Nothing has to announce a colour change: each lookup compares all 256 entries with the
    // snapshot and repaints every icon when one differs. A reference from QtIcon then shows the
    // new picture, so copy the QIcon to keep the old one.
    if (cache.icons.empty() || cache.colours != SCREEN_IconColours) {
        cache.colours = SCREEN_IconColours;
        cache.icons.assign(size_t(SCREEN_ICON_COUNT), QIcon());
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            cache.icons[size_t(i)] = MakeIcon(picture);
        }
    }
    return cache;
}

// 0x00BBGGRR of the colour table as a Qt colour.
QRgb Rgb(uint32_t c)
{
    // Red is the low byte: 0x00FF8000 gives red 0, green 128, blue 255. qRgb sets alpha to 255,
    // which makes the picture's opaque pixels solid.
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

QImage IconQImage(const ScreenIconImage &picture)
{
    QRgb colours[256];
    for (size_t i = 0; i < 256; ++i)
        colours[i] = Rgb(SCREEN_IconColours[i]);
    // A QImage made this way starts with undefined pixels, so the loops below must write every
    // one, the transparent ones too.
    QImage image(SCREEN_ICON_SIZE, SCREEN_ICON_SIZE, QImage::Format_ARGB32);
    for (int y = 0; y < SCREEN_ICON_SIZE; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < SCREEN_ICON_SIZE; ++x) {
            const size_t i = size_t(y * SCREEN_ICON_SIZE + x);
            line[x] = picture.opaque[i] ? colours[picture.index[i]] : 0;
        }
    }
    return image;
}

QIcon MakeIcon(const ScreenIconImage &picture)
{
    const QPixmap normal = QPixmap::fromImage(IconQImage(picture));
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    // The palette and the style need an application object; without one the icon carries the
    // Normal picture alone.
    if (QApplication::instance() != nullptr) {
        QStyleOption option;
        option.palette = QApplication::palette();
        icon.addPixmap(QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &option), QIcon::Disabled);
    }
    return icon;
}

const QIcon &QtIcon(int index)
{
    // Static because the function returns a reference, which must outlive the call.
    static const QIcon none;
    if (index < 0 || index >= SCREEN_ICON_COUNT)
        return none;
    return Cache().icons[size_t(index)];
}

QIcon QtIconByName(std::string_view name)
{
    return QtIcon(SCREEN_IconIndex(name));
}

void DrawMenuItemIcon(QPainter &painter, QRect box, const QString &source, bool greyed)
{
    // The view of the temporary string lasts until the end of this statement, which is enough as
    // the icon comes back by value.
    const QIcon icon = QtIconFromSource(source.toStdString());
    if (!icon.isNull())
        icon.paint(&painter, box, Qt::AlignCenter, greyed ? QIcon::Disabled : QIcon::Normal);
}

QIcon QtIconFromSource(std::string_view source)
{
    // ":abc" looks up "abc" and shares the cached icon; a lone ":" goes to the resolver like other
    // sources, which build a new icon on each call.
    if (source.size() > 1 && source.front() == ':')
        return QtIconByName(source.substr(1));
    ScreenIconImage picture;
    if (!SCREEN_ResolveIconSource(source, picture))
        return QIcon();
    return MakeIcon(picture);
}

QIcon SCREEN_CreateSmallIcon(const std::string &iconText)
{
    // A table name is cut before the lookup, so one of 45 characters is searched by its first 39.
    if (iconText.size() > 1 && iconText[0] == ':')
        return QtIconByName(std::string_view(iconText).substr(1, SCREEN_SMALL_ICON_NAME_LIMIT));
    return QtIconFromSource(iconText);
}

QIcon LabelIcon(const std::string &label)
{
    return QtIconFromSource(HOST_SplitIconPrefix(label).icon);
}

LabelImages SCREEN_MakeLabelImages(const std::string &label, int width)
{
    LabelImages out;
    if (width <= 0) {
        if (label.size() > 1 && label[1] == '[')
            return out;
        out.icon = QtIconFromSource(label);
        return out;
    }
    const ScreenLabelParts parts = HOST_SplitIconPrefix(label);
    out.text = QString::fromLatin1(parts.text.data(), qsizetype(parts.text.size()));
    // Without a picture the text gets no extra blank and the font stays 0.
    if (parts.icon.empty())
        return out;
    out.icon = QtIconFromSource(parts.icon);
    // The blank between the picture and the text.
    out.text.prepend(' ');
    // The blank is already in the text and is measured with it; a width of 100 leaves 84 for both.
    out.font = SCREEN_FitFont(out.text, width - kIconTextGap, 0);
    return out;
}

namespace {

QString Caption(const QString &text)
{
    // Drops the blank that SCREEN_MakeLabelImages put in front as well as the label's own. Qt
    // takes a single "&" as a shortcut mark, so " A & B" becomes "A && B".
    qsizetype first = 0;
    while (first < text.size() && text[first] == ' ')
        ++first;
    return text.mid(first).replace("&", "&&");
}

void SetPicture(QAbstractButton *button, const LabelImages &images)
{
    button->setIcon(images.icon);
    button->setIconSize(QSize(SCREEN_ICON_SIZE, SCREEN_ICON_SIZE));
    // Font 0 leaves the button's present font alone, even one set by an earlier call.
    if (images.font != 0)
        button->setFont(InterfaceFont(images.font));
}

} // namespace

void SCREEN_SetIconButton(QAbstractButton *button, const LabelImages &images, bool leftAligned)
{
    SetPicture(button, images);
    button->setText(Caption(images.text));
    // This replaces any style sheet set on the button itself before.
    if (leftAligned)
        button->setStyleSheet("text-align: left");
    button->update();
}

void SCREEN_SetIconButtonCentred(QAbstractButton *button, const LabelImages &images)
{
    SetPicture(button, images);
    button->setText(Caption(images.text));
    button->update();
}

} // namespace screenqt
