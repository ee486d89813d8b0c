// The PRinTer settings window (tag 'PRTR'): one dialog element list that
// shows where printouts go and runs a PRinTer command line for every
// change made in it, so each change can be typed, logged and replayed.
// Sources: prt_settings.cpp.
#pragma once

#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg.h"

#include <cstdint>
#include <string>
#include <vector>

// 'PRTR'
constexpr uint32_t PRT_SETTINGS_TAG = 0x50525452;

// The records of the window's element list, in their order.
enum PrtSettingsElement : int {
    PRT_EL_PRINTER = 0,
    PRT_EL_PRINTER_LIST,
    PRT_EL_SEPARATOR_1,
    PRT_EL_CLIPBOARD,
    PRT_EL_CLIPBOARD_LIST,
    PRT_EL_SEPARATOR_2,
    PRT_EL_FILE,
    PRT_EL_FILE_NAME,
    PRT_EL_BROWSE,
    PRT_EL_OPENED,
    PRT_EL_FILE_LIST,
    PRT_EL_APPEND,
    PRT_EL_CLOSE_FILE,
    PRT_EL_SEPARATOR_3,
    PRT_EL_AREA,
    PRT_EL_COUNT,
};

// Element classes: the elements that show while a file is open have the
// class 4; the mask is 7 then, else 3.
constexpr uint32_t PRT_SETTINGS_MASK = 3;
constexpr uint32_t PRT_SETTINGS_MASK_OPEN = 7;

class CPrtSettingsDlg : public CDialogBase {
public:
    CPrtSettingsDlg();

    bool init(void *arg, WinRecord *w) override;
    int draw() override;
    void poll() override;
    int onButtonElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onCheckElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onChooseElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onEditElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onListElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;

    // The list texts of every kind from the current lists and selections.
    void rebuildTexts();
    // The element mask follows the open file.
    void updateMask();
    const ElementRecord *elements() const { return records; }

    // Per kind (PrintKind): the rows joined by ',', the selected row's text.
    std::string listText[4];
    std::string selectedText[4];
    // The text of each file row, as picked from the file-type list.
    std::vector<std::string> fileRowTexts;
    bool hasPrinters = false;

private:
    ElementRecord records[PRT_EL_COUNT + 1];
};

// Opens the settings window, or brings the open one to the front with its
// texts rebuilt.
void PRT_OpenSettingsWindow();
// The open settings window's dialog, or null.
CPrtSettingsDlg *PRT_SettingsDialog();
// A file was opened or closed: an open settings window takes its mask and
// is drawn again.
void PRT_SettingsOpenStateChanged();

// The text of one list row: its name, "  (*" extension ")" and
// "  (" description ")" when it has them.
std::string PRT_RowListText(const char *name, const char *extension, const char *description);
