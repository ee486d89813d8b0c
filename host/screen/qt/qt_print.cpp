// The system printer on Qt: a QPrintDialog chooses the printer; the driver
// then draws through a QPainter on that QPrinter in the printer's device
// units. Fonts are asked for by the names the printer types use; fontconfig
// serves the nearest face ("Swiss" a sans-serif, "Courier" and "Lucida
// Console" fixed pitch ones).
#include "host/screen/qt/qt_print.h"

#include "host/screen/screen.h"
#include "print/host/prtdrv_win.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPrintDialog>
#include <QPrinter>

#include <array>

namespace {

// Runs the print dialog and turns the driver's drawing calls into QPainter calls on the chosen
// QPrinter. A confirmed dialog replaces the surface kept for the program, hands it to the driver
// and answers with the page size. The surface keeps its fonts and the selected variant outside the
// painter, so text can be measured before a document begins. Shapes and text are drawn only
// between BeginDocument and EndDocument; at other times those calls do nothing.
QColor ColourOf(WinBrush brush)
{
    switch (brush) {
    case WinBrush::White:
        return Qt::white;
    case WinBrush::Black:
        return Qt::black;
    case WinBrush::Grey:
        return QColor(0x80, 0x80, 0x80);
    case WinBrush::Silver:
        return QColor(0xC0, 0xC0, 0xC0);
    }
    return Qt::black;
}

class QtPrintSurface final : public WinPrintSurface {
public:
    explicit QtPrintSurface(QPrinter *printer) : printer_(printer) {}
    ~QtPrintSurface() override
    {
        if (painter_.isActive())
            painter_.end();
    }

    bool BeginDocument(const char *name) override
    {
        printer_->setDocName(QString::fromUtf8(name));
        if (!painter_.begin(printer_))
            return false;
        painter_.setBackgroundMode(Qt::TransparentMode);
        // Starting the painter resets its font, so a variant selected before the document is
        // applied here.
        painter_.setFont(fonts_[size_t(current_)]);
        return true;
    }
    bool NewPage() override { return printer_->newPage(); }
    bool EndDocument() override { return painter_.end(); }

    void CreateFonts(const char *family, bool fixedPitch, int points) override
    {
        // The index is a bit set: 4 bold, 2 italic, 1 underline, so variant 5 is bold and
        // underlined. A point size of zero or less becomes 10.
        for (int v = 0; v < 8; ++v) {
            QFont f(QString::fromLatin1(family));
            f.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
            f.setFixedPitch(fixedPitch);
            f.setPointSize(points > 0 ? points : 10);
            f.setBold((v & 4) != 0);
            f.setItalic((v & 2) != 0);
            f.setUnderline((v & 1) != 0);
            // Binding the font to the printer scales it to the printer's resolution: 10 points at
            // 1200 dots per inch is about 167 units, not a screen size.
            fonts_[size_t(v)] = QFont(f, printer_);
        }
        SelectFont(0);
    }
    void SelectFont(int variant) override
    {
        // Only the low three bits count, which keeps the index inside the eight fonts: 9 selects
        // variant 1.
        current_ = variant & 7;
        if (painter_.isActive())
            painter_.setFont(fonts_[size_t(current_)]);
    }
    int TextWidth(const std::string &text) override
    {
        return QFontMetrics(fonts_[size_t(current_)], printer_).horizontalAdvance(QString::fromLatin1(text));
    }
    int TextHeight() override { return QFontMetrics(fonts_[size_t(current_)], printer_).height(); }
    int PageWidth() override { return printer_->width(); }
    int PageHeight() override { return printer_->height(); }
    void DrawText(int x, int y, const std::string &text) override
    {
        if (!painter_.isActive())
            return;
        // The caller's y is the top of the text but Qt draws from the baseline: y 100 with an
        // ascent of 30 draws at 130.
        const int ascent = QFontMetrics(fonts_[size_t(current_)], printer_).ascent();
        painter_.drawText(x, y + ascent, QString::fromLatin1(text));
    }
    void FillRect(int x0, int y0, int x1, int y1, WinBrush brush) override
    {
        // The right and bottom edges are exclusive: x0 10 and x1 20 fill columns 10 to 19. Empty
        // or reversed rectangles draw nothing.
        if (painter_.isActive() && x1 > x0 && y1 > y0)
            painter_.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), ColourOf(brush));
    }
    void Polyline(const std::vector<WinPoint> &points, int penWidth) override
    {
        if (!painter_.isActive() || points.size() < 2)
            return;
        QPolygon line;
        for (const WinPoint &p : points)
            line << QPoint(p.x, p.y);
        // The pen stays set after the call and later text is drawn with it; black here and in
        // FillEllipse keeps that text black.
        painter_.setPen(QPen(Qt::black, std::max(1, penWidth)));
        painter_.drawPolyline(line);
    }
    void FillEllipse(int cx, int cy, int radius) override
    {
        if (!painter_.isActive())
            return;
        painter_.setPen(QPen(Qt::black, 1));
        painter_.setBrush(Qt::black);
        painter_.drawEllipse(QPoint(cx, cy), radius, radius);
        // The brush is cleared so that the fill does not carry over to later shapes.
        painter_.setBrush(Qt::NoBrush);
    }

private:
    QPrinter *printer_;
    QPainter painter_;
    std::array<QFont, 8> fonts_;
    int current_ = 0;
};

} // namespace

std::unique_ptr<WinPrintSurface> QT_MakePrintSurface(QPrinter *printer)
{
    return std::make_unique<QtPrintSurface>(printer);
}

// The result is true on every path, so the caller learns the outcome from the first byte of the
// answer.
bool QT_RunPrintDialog(uint8_t typeCode, std::string *answer)
{
    // One printer and surface for the program: the dialog keeps the
    // choice of the last job as its start.
    static QPrinter printer(QPrinter::HighResolution);
    // Declared after the printer, so it is destroyed first at exit and its destructor can still
    // end a painter active on that printer.
    static std::unique_ptr<WinPrintSurface> surface;
    *answer = std::string(1, '\0');
    if (SCREEN_ChooserHook) {
        // Tests answer the dialog: a text is taken as confirmed.
        std::string chosen;
        SCREEN_ChooserHook(5, ScreenDialogPath{}, std::string(), std::string(), typeCode, &chosen);
        // The chosen text is tested only for being empty; it does not select a printer.
        if (chosen.empty())
            return true;
    } else {
        QPrintDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted)
            return true;
    }
    // The driver is detached first because the assignment below destroys the old surface. The
    // static pointer keeps ownership, and the driver gets only a raw pointer.
    PRTDRV_WinSetSurface(nullptr);
    surface = QT_MakePrintSurface(&printer);
    PRTDRV_WinSetSurface(surface.get());
    uint8_t size[8];
    // If the size query fails the answer stays a single 0, the same as for a cancelled dialog,
    // although the new surface is already installed.
    if (!WINPRT_QueryPageSize(typeCode, size))
        return true;
    *answer = std::string(1, '\1') + std::string(reinterpret_cast<const char *>(size), 8);
    return true;
}
