// Element labels through the TRANSLATE entries of the window's BUTTONS
// menu: the first entry whose text equals the trimmed label replaces it,
// the icon part stays in front.
#include "tests/dialogs/menu_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

namespace {

// Sends one window's element labels through a loaded BUTTONS menu and compares what the screen
// reader received, so the translation is checked on the outgoing dialog and not in the records.
class DialogLabels : public menutest::MenuTest {};

TEST_F(DialogLabels, TranslateEntriesReplaceWholeLabels)
{
    ASSERT_EQ(Load("BUTTONS \"dlgtr\"\n(\nMENUITEM \"x\" \"RADIX\"\n)\n"), "");
    ASSERT_EQ(Load("ADD\nBUTTONS \"dlgtr\"\n(\nTRANSLATE \"Save\" \"Sichern\"\n"
                   "TRANSLATE \"Box\" \"Kasten\"\n)\n",
                   "tr.men"),
              "");
    // Trailing blanks, an icon prefix, a longer word that only begins with Save, and a leading
    // blank: Saved alone must come through unchanged.
    static const char *texts[] = {"Save  ", "[:i]Save", "Saved", " Box"};
    ElementRecord list[5];
    // Four records are filled; the fifth ends the list, hence exactly four elements on the host's
    // side.
    for (int i = 0; i < 4; ++i) {
        list[i].classWord = DLG_LANGUAGE_CLASS;
        list[i].kind = i == 3 ? uint32_t(DLG_K_BOX) : uint32_t(DLG_K_BUTTON);
        list[i].x = 0;
        list[i].y = uint32_t(i);
        list[i].xExtent = 10;
        list[i].yExtent = uint32_t(i);
        list[i].text = texts[i];
    }
    WinRecord *w = WIN_Create(DLG_WF_WINDOW, 0, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    // Ties the window to the menu dlgtr, so it has to be set before DSP_SendDialog.
    w->helpKey = "@(=):dlgtr";
    WIN_SetHostElements(w, list, 0xFFFFFFFFu);
    DSP_SendDialog(w);
    const screen::ReadDialog *d = host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->elements.size(), 4u);
    EXPECT_EQ(d->elements[0].text, "Sichern");
    EXPECT_EQ(d->elements[1].text, "[:i]Sichern");
    EXPECT_EQ(d->elements[2].text, "Saved");
    EXPECT_EQ(d->elements[3].text, "Kasten");
    WIN_Close(w);
}

} // namespace
