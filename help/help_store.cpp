// The help groups of settings scripts: the HELP item writes the bookmarks
// and the update switch, the PDFViewer item the viewer's set-up.
#include "help/help.h"
#include "help/pdfv_setup.h"

void HELP_StoreSettings()
{
    HELP_StoreBookmarks();
}

void HELP_StorePdfViewer()
{
    SETUP_PdfvStore();
}
