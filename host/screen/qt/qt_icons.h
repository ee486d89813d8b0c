// Pictures of the built-in icons and of label icon prefixes as Qt icons:
// a pixmap with its mask (transparent where the pixel string has blanks)
// over the icon colour table, and a Disabled mode holding the greyed image.
// Icons are values: a control that holds one owns its images, which go with
// the control; nothing is freed by hand.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "host/screen/icons.h"

class QAbstractButton;

namespace screenqt {

// A picture over the current icon colours (ARGB, transparent pixels 0).
QImage IconQImage(const ScreenIconImage &picture);
// The icon of a picture: Normal with the mask, Disabled greyed by the style.
QIcon MakeIcon(const ScreenIconImage &picture);
// Table entry `index` (0 based), kept until the icon colours change; a null
// icon outside the table.
const QIcon &QtIcon(int index);
// A table icon by name (any case); null when the name is not there.
QIcon QtIconByName(std::string_view name);
// An icon source ("=text", ":name" or a pixel string); null when it gives no
// picture.
QIcon QtIconFromSource(std::string_view source);
// A window's small icon from op 30's icon text: "=" an inline icon text,
// ":" a table name (at most 39 characters), else a pixel string; null when
// there is none.
constexpr size_t SCREEN_SMALL_ICON_NAME_LIMIT = 39;
QIcon SCREEN_CreateSmallIcon(const std::string &iconText);
// The icon of a label's "[source]" prefix; null without one.
QIcon LabelIcon(const std::string &label);
// Draws a menu item's icon source into its box, greyed when the item is
// (the owner-drawn menus' icon hook).
void DrawMenuItemIcon(QPainter &painter, QRect box, const QString &source, bool greyed);

// The images of a label. With a width the label is split at its icon prefix
// and the text keeps a blank before it (the gap beside the icon); the font
// is the interface font in which the text fits width - 16. Without a width
// the whole label is the icon source (a source whose second character is "["
// gives nothing) and there is no text.
struct LabelImages {
    QIcon icon;        // null: no picture
    QString text;
    int font = 0;      // the interface font (InterfaceFont)
};
LabelImages SCREEN_MakeLabelImages(const std::string &label, int width);

// A button with an icon and a caption: the picture and the caption centred
// together (or from the left edge), leading blanks of the caption skipped;
// an empty caption shows the picture alone.
void SCREEN_SetIconButton(QAbstractButton *button, const LabelImages &images, bool leftAligned);
// The same, centred on the button's face whatever the text.
void SCREEN_SetIconButtonCentred(QAbstractButton *button, const LabelImages &images);

} // namespace screenqt
