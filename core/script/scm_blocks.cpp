// Definition blocks written inline in a script: a command such as
// MENU.ReProgram followed by a "(" block takes the block as its text. The
// block's lines go into the pseudo-buffer of the definition's extension, so
// the loader parses them as it parses a file and an editor can show them.
#include "core/script/scm.h"
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "tools/edit.h"

#include <string>

EditBuffer *SCM_TakeEmbeddedBlock(const EditFileKind *kind, char *nameOut, size_t size, bool expandDefault)
{
    // Only a command with nothing after its word, in a running script,
    // whose next line opens a block.
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    while (STR_IsBlank(line[at]))
        ++at;
    if (line[at] != '\0' || SCM_Running == 0)
        return nullptr;
    ScriptFrame *f = SCM_CurrentFrame;
    if (f == nullptr || f->current == nullptr || f->current->kind != SCM_L_OPEN || f->current->match == nullptr)
        return nullptr;
    std::string name = std::string("(") + SCM_ScriptFileName() + ")" + FILE_TypeExtension(int(kind->fileFlags & 0xFF));
    EditBuffer *b = EDIT_OpenBuffer(name.c_str());
    EDIT_ClearBuffer(b);

    LineRecord *open = f->current, *close = open->match;
    auto expansionOf = [](const LineRecord *r, bool outer) {
        if (r->flags & SCM_LF_EXPAND_OFF)
            return false;
        if (r->flags & SCM_LF_EXPAND_ON)
            return true;
        return outer;
    };
    bool states[SCM_BLOCK_DEPTH_LIMIT];
    int depth = 0;
    states[0] = expansionOf(open, expandDefault);
    static char expanded[SCM_STATEMENT_SIZE];
    for (LineRecord *r = open + 1; r < close && r->kind != SCM_L_END; ++r) {
        std::string text(r->text);
        if (r->kind == SCM_L_OPEN && depth + 1 < SCM_BLOCK_DEPTH_LIMIT) {
            states[depth + 1] = expansionOf(r, states[depth]);
            ++depth;
        } else if (r->kind == SCM_L_CLOSE && depth > 0) {
            --depth;
        } else if (r->kind != SCM_L_NONE && (r->flags & SCM_LF_MACRO) && states[depth]) {
            STR_CopyBounded(expanded, text.c_str(), sizeof expanded);
            SCM_ExpandMacros(expanded, sizeof expanded, false);
            text = expanded;
        }
        EDIT_AppendLine(b, text.c_str());
    }
    f->current = close->kind == SCM_L_END ? close : close + 1;
    STR_CopyBounded(nameOut, b->name, size);
    return b;
}
