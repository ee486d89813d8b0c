// How a window's button row shares its width among its controls, and how a
// row button's label is fitted to the width it got.
#pragma once

#include <QString>

#include <vector>

class QPushButton;

namespace screenqt {

// One control of a button row: the width it asks for (by its kind) and the
// width it has now.
struct RowButtonWidth {
    int preferred = 0;
    int current = 0;
};

// Shares `width` among the row's controls. T is the sum of the current
// widths, P that of the preferred ones and m = softkeyWidth / 3. Nothing
// changes (false) when the width is T, when it is larger and no control is
// narrower than it asks for, or when it is smaller and none is wider than m.
// Otherwise a first pass gives each control p * width / P, fixing those whose
// share falls below m at m and those above p at p; a second pass shares what
// the fixed ones left among the others in order, p * remaining width /
// remaining P, at least m and at most p. The controls are then placed from
// x = 0 in order.
bool SCREEN_LayoutButtonRow(std::vector<RowButtonWidth> &buttons, int width, int softkeyWidth);

// What fitting a row button's label decided. The room is the width less 5,
// or less 24 beside a picture. A label of 4 characters or more with room
// gets the largest interface font it fits in (the extra small one when it
// fits in none); shorter labels, or no room, are measured in the normal
// font. Beside a picture: a label that fits has the left margin half the
// free room and the right margin 3; one that does not has the left margin
// half of (room + 3) and the right margin 1000, so that only the picture
// shows.
struct ButtonLabelFit {
    int room = 0;
    int font = 0;          // the interface font (InterfaceFont)
    int textWidth = 0;     // in that font
    bool fits = false;
    int leftMargin = 0, rightMargin = 0;   // beside a picture only
};
ButtonLabelFit SCREEN_FitButtonLabelText(const QString &text, int width, bool picture);

// Fits the label a row button was given (its "kv7label" property, at most
// 256 characters) to `width`: sets the font, and beside a picture shows the
// caption only when it fits. The button is resized to width by height.
ButtonLabelFit SCREEN_FitButtonLabel(QPushButton *button, int width, int height);

} // namespace screenqt
