// The breakpoint dialogs: the edit dialog (window tag 'PBED', at most one)
// and the breakpoint list (one window per PBREAK.List), both CDialogBase
// windows. Every change the edit dialog makes is a PBREAK command line, so
// it can be typed, logged and replayed.
// Sources: pbreak_dialogs.cpp.
#pragma once

#include "core/dialogs/dlg_base.h"
#include "core/script/pbreak.h"

#include <cstdint>
#include <memory>
#include <string>

// 'PBED'
constexpr uint32_t PBREAK_EDIT_TAG = 0x50424544;
// Capacities of the edit dialog's fields, terminator included.
constexpr size_t PBREAK_NUMBER_TEXT_SIZE = 32;

// What the edit dialog is opened with; count -1: none.
struct PbreakDialogParams {
    uint32_t flags = 0;
    uint32_t line = 0;
    const char *file = nullptr;
    int32_t count = -1;
    uint32_t id = 0;
};

// Opens the edit dialog, or refills the open one and brings it to the front.
void PBREAK_OpenEditDialog(uint32_t id, uint32_t flags, uint32_t line, const char *file, int32_t count);
// Opens another breakpoint list window.
void PBREAK_OpenListDialog();

// Normalises a typed line or counter text: leading blanks and zeros go, the
// decimal mark follows a non-zero number ("0012" -> "12."), "0" stays,
// blanks give "". False for anything that is not a decimal number.
bool PBREAK_CheckNumberText(const char *text, std::string &out);

class CPBreakEditDlg : public CDialogBase {
public:
    CPBreakEditDlg();
    ~CPBreakEditDlg() override;

    bool init(void *arg, WinRecord *w) override;
    int onButtonElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onCheckElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onChooseElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onEditElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onListElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;
    int onTextElement5(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value) override;

    void setFields(const PbreakDialogParams &p);
    // The PBREAK.EDIT (editForm) or PBREAK.S line of the fields; file
    // replaces the file field when not null.
    std::string formatCommand(bool editForm, bool dialogRequest, const char *file = nullptr) const;
    // "Change Breakpoint" or the opening command, sent as the title.
    void updateTitle();

    uint8_t ok = 0;
    uint8_t editing = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    char lineText[PBREAK_NUMBER_TEXT_SIZE] = {};
    char fileText[PBREAK_FILE_SIZE] = {};
    char countText[PBREAK_NUMBER_TEXT_SIZE] = {};
    std::unique_ptr<DlgChoiceList> choice;

private:
    // The element mask: the counter field shows while a counting
    // breakpoint is edited.
    void updateMask();
    // Copies the command into the callback's buffer; 1 (run it).
    int putCommand(char *text, const std::string &command);
};

// The element list of the edit dialog (ends with an end record).
const ElementRecord *PBREAK_EditDialogElements();

class CPBreakListDlg : public CDialogBase {
public:
    // Walks the dialog's rows vector; row r shows rows[r + 1] while the
    // quick slot is empty.
    class CBreakListDocIterator : public CDocIteratorBase {
    public:
        explicit CBreakListDocIterator(CPBreakListDlg *owner) : owner(owner) {}
        int32_t row() const override { return current; }
        void begin(int32_t from, int32_t to) override;
        void next() override;
        bool atEnd() const override;
        ScriptBreakpoint *breakpoint() const;

        PtrVecItem **position = nullptr;
        PtrVecItem **end = nullptr;
        CPBreakListDlg *owner;
    };

    CPBreakListDlg();
    ~CPBreakListDlg() override;

    int32_t getRowCount(uint32_t flag) override;
    bool init(void *arg, WinRecord *w) override;
    bool updateTooltip() override;
    bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to) override;
    bool afterDrawRows(CDocIteratorBase &it) override;
    bool getRowAttributes(CDocIteratorBase &it, uint32_t &attr) override;
    void drawRowMarker(CDocIteratorBase &it, int column, uint32_t attr) override;
    bool drawCell(CDocIteratorBase &it, int width, int column, uint32_t dataIndex, uint32_t attr) override;
    void endRow(CDocIteratorBase &it, uint32_t attr) override;
    void selectRange(int code, int32_t from, int32_t to) override;
    int onRelease(bool inHeaders) override;
    int onDoubleClick(int code, int flag) override;
    bool getDragText(bool rangeMode) override;
    bool onMenuCommand(uint32_t popupId, uint32_t command) override;
    bool onContextMenu(int code) override;
    int onCommandEvent(int code) override;
    int onSpecialKey(int code) override;
    int onEnableCommand(bool enable) override;
    int onOpenCommand() override;
    int draw() override;
    void poll() override;
    int onEvent(int code) override;

    // Takes the list's item pointers; false when the rows vector cannot be made.
    bool attachList(PtrVector *list);
    // Sorts by the sort column, the quick slot first; with recopy and no
    // sort order the creation order comes back.
    void sortRows(bool recopy);
    // The breakpoint shown in a row, null outside the rows.
    ScriptBreakpoint *rowBreakpoint(int32_t row) const;
    // The breakpoint of the first selected row, rows refreshed first.
    ScriptBreakpoint *selectedBreakpoint();
    // Copies the rows again when the list changed since they were taken;
    // true when it did.
    bool refreshRows();

    uint8_t ok = 0;
    std::unique_ptr<DlgPopupMenu> rowMenu;
    int32_t sortDir = 0;
    int32_t sortColumn = -1;
    std::unique_ptr<CBreakListDocIterator> iterator;
    PtrVector *source = nullptr;
    std::unique_ptr<PtrVector> rows;
    uint32_t listSeen = 0, stateSeen = 0, positionSeen = 0;
    uint32_t rowTextAttr = 0;
    uint32_t typeCell = 0xC410;

private:
    bool copyRows();
    bool quickSlotEmpty() const;
};

// The row menu's commands.
enum : uint32_t {
    PBREAK_MENU_CHANGE = 1,
    PBREAK_MENU_DISABLE = 2,
    PBREAK_MENU_ENABLE = 3,
    PBREAK_MENU_DELETE = 4,
    PBREAK_MENU_SHOW = 5,
};
// The row menu's popup id.
constexpr uint32_t PBREAK_ROW_MENU_ID = 1;
// The list window's button bar.
extern const CmdEntry PBREAK_ListButtons[];
// The description of a breakpoint the list shows as its tooltip; "" for
// one that is not valid.
std::string PBREAK_DescribeBreakpoint(const ScriptBreakpoint *bp);
