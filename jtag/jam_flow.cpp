// The .jam statements that decide what runs: ACTION with its procedure
// list, PROCEDURE, DATA, CALL, GOTO, RETURN, ENDPROC, ENDDATA, FOR, NEXT,
// IF, EXIT, PUSH and POP, and the nested statement loops of procedure
// calls and data blocks with the forward search for names not yet met.
#include "jtag/jam_player.h"

#include <cstring>
#include <string>

namespace {

// The handlers share the run through this reference. Reading another statement moves
// statementStart and afterStatement, so code that reads ahead copies them into locals first.
JamRun &R = JamRunState;

// The range is symmetric, so JAM_StmtExit accepts -32767 and rejects -32768.
constexpr int32_t kMaxExitCode = 32767;

// Saves the block and phase of the running loop and puts them back.
class BlockScope {
public:
    // The destructor puts both fields back on early error returns too. The program position is not
    // saved here: a block gets back to its caller through the return entry on the stack.
    BlockScope() : block_(R.currentBlock), phase_(R.phase) {}
    ~BlockScope()
    {
        R.currentBlock = block_;
        R.phase = phase_;
    }
    BlockScope(const BlockScope &) = delete;
    BlockScope &operator=(const BlockScope &) = delete;

private:
    JamSymbol *block_;
    int phase_;
};

bool SameNoCase(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (JAM_ToUpper(static_cast<unsigned char>(*a)) != JAM_ToUpper(static_cast<unsigned char>(*b)))
            return false;
    // Equal only if both strings end together: "ABC" against "ABCD" leaves the loop with '\0' and
    // 'D', which differ.
    return *a == *b;
}

int Seek(uint32_t position)
{
    // Turns the -1 of a failed seek into a Jam status code; other values pass through unchanged.
    int status = JAM_SeekProgram(position);
    return status == -1 ? JAM_IO_ERROR : status;
}

// Reads on until the symbol of the name is known, running the DATA and
// PROCEDURE statements met; 5 at the end of the text, reported on the
// calling statement.
int ForwardSearch(JamText &statement, const char *name, JamSymbol **symbol, uint32_t callStart)
{
    char label[JAM_SYMBOL_MAX_CHARS + 1];
    for (;;) {
        bool hasLabel = false;
        int status = JAM_GetStatement(statement, label, &hasLabel);
        if (status == JAM_UNEXPECTED_END) {
            // Moves the run back to the calling statement, because by now statementStart belongs
            // to the last statement read and the error would be placed at the end of the text.
            std::strcpy(R.errorSymbol, name);
            R.next = callStart;
            R.statementStart = callStart;
            return JAM_UNDEFINED_SYMBOL;
        }
        // Labels passed on the way are recorded under version 1 only. The search in
        // JAM_StmtGotoCall records them under either version.
        if (status == JAM_SUCCESS && hasLabel && R.version == 1)
            status = JAM_AddSymbol(JAM_SYM_LABEL, label, 0, R.statementStart);
        if (status != JAM_SUCCESS)
            return status;
        // Only the two defining statements take effect here; the others are read past without
        // being run.
        int code = JAM_StatementKeyword(statement.data());
        if (code == JAM_KW_DATA)
            status = JAM_StmtData(statement.data());
        else if (code == JAM_KW_PROCEDURE)
            status = JAM_StmtProcedure(statement.data());
        else
            continue;
        if (status != JAM_SUCCESS)
            return status;
        // Looks again after each definition. With blocks A and B ahead and B wanted, defining A
        // still gives JAM_UNDEFINED_SYMBOL and reading goes on; defining B ends the search.
        status = JAM_GetSymbol(name, symbol);
        if (status != JAM_UNDEFINED_SYMBOL)
            return status;
    }
}

// A procedure or data block of the name: known already, or met by reading
// on. The statement buffer is the one its statements will run in.
int FindBlock(JamText &statement, const char *name, JamSymbol **block)
{
    // Taken before the search, which overwrites statementStart with each statement it reads.
    uint32_t callStart = R.statementStart;
    if (!statement.Reserve(256))
        return JAM_OUT_OF_MEMORY;
    if (!JAM_IsAlpha(static_cast<unsigned char>(name[0])))
        return JAM_SYNTAX_ERROR;
    int status = JAM_GetSymbol(name, block);
    if (status == JAM_UNDEFINED_SYMBOL)
        status = ForwardSearch(statement, name, block, callStart);
    return status;
}

// Runs the statements of the block from its defining statement until its
// own ENDPROC or ENDDATA returns to returnPosition.
int RunBlock(JamText &statement, JamSymbol *block, uint32_t returnPosition, int phase, bool *done,
             int32_t *exitCode)
{
    // Taken before the return entry is pushed, so it marks the stack level beneath this call,
    // which the block loop needs to recognise its own end.
    int top = JAM_StackTopIndex();
    int status = JAM_PushReturn(returnPosition);
    if (status == JAM_SUCCESS)
        status = Seek(block->position);
    if (status != JAM_SUCCESS)
        return status;
    // Set only once the push and the seek have succeeded. The callers hold a BlockScope that
    // restores both fields afterwards.
    R.currentBlock = block;
    R.phase = phase;
    return JAM_RunBlockLoop(statement, top, done, exitCode);
}

int RunDataBlock(const char *name)
{
    // Must be read before FindBlock, since a forward search moves afterStatement away from the
    // place to come back to.
    uint32_t returnPosition = R.afterStatement;
    BlockScope scope;
    JamText statement;
    JamSymbol *block = nullptr;
    int status = FindBlock(statement, name, &block);
    if (status != JAM_SUCCESS)
        return status;
    // A USES name may also turn out to be a label or a variable, which cannot be run.
    if (block->type != JAM_SYM_DATA && block->type != JAM_SYM_PROCEDURE)
        return JAM_INTERNAL_ERROR;
    // A procedure named in USES only has to exist and is not run here. A data block whose value is
    // 1 has already run, so several procedures can list it and its statements still run once.
    if (block->type == JAM_SYM_PROCEDURE || block->value == 1)
        return JAM_SUCCESS;
    bool done = false;
    int32_t exitCode = 0;
    status = RunBlock(statement, block, returnPosition, 4, &done, &exitCode);
    // Marked whatever the status, so a block that failed is not started again either.
    block->value = 1;
    // A data block has to come back through its return entry. If it ended the program instead, for
    // example with EXIT, that counts as an error.
    if (status == JAM_SUCCESS && done)
        status = JAM_INTERNAL_ERROR;
    return status;
}

// Walks a list such as "A, B;": A is read at 0 and the comma at 1, the blank at 2 is skipped, B is
// read at 3, and the ';' at 4 makes it the last. Each block runs before the next name is parsed,
// so a syntax error later in the list does not undo earlier blocks.
int ProcessUses(const char *uses)
{
    // The loop leaves by break rather than return, so the flag is cleared on the error paths as
    // well.
    R.readingUses = true;
    int status = JAM_SUCCESS;
    size_t at = 0;
    while (status == JAM_SUCCESS) {
        at = JAM_SkipBlanks(uses, at);
        char name[JAM_SYMBOL_MAX_CHARS + 1];
        size_t n = JAM_ReadName(uses, at, name, JAM_SYMBOL_MAX_CHARS);
        if (n == 0) {
            status = JAM_SYNTAX_ERROR;
            break;
        }
        // A name over the limit is refused before it is used for a lookup.
        if (n > JAM_SYMBOL_MAX_CHARS) {
            status = JAM_ILLEGAL_SYMBOL;
            break;
        }
        at = JAM_SkipBlanks(uses, at + n);
        char d = uses[at];
        if (d != ',' && d != ';') {
            status = JAM_SYNTAX_ERROR;
            break;
        }
        ++at;
        status = RunDataBlock(name);
        // Tested after the run, so the status of the last block is the one returned.
        if (d == ';')
            break;
    }
    R.readingUses = false;
    return status;
}

// Finds the procedure, runs the data blocks it uses, then runs its body. The order matters: the
// body may rely on variables those blocks set up. The return position is saved first because both
// earlier steps read other statements.
int CallProcedure(const char *name, bool *done, int32_t *exitCode)
{
    uint32_t returnPosition = R.afterStatement;
    BlockScope scope;
    JamText statement;
    JamSymbol *procedure = nullptr;
    int status = FindBlock(statement, name, &procedure);
    if (status != JAM_SUCCESS)
        return status;
    // A name of another kind has no statements to run.
    if (procedure->type != JAM_SYM_PROCEDURE)
        return JAM_INTERNAL_ERROR;
    // The array holds the USES text stored by JAM_StmtProcedure; null means the procedure has no
    // USES list.
    if (procedure->array != nullptr) {
        // The USES text is read from a copy: running data blocks may grow the heap.
        std::string uses(reinterpret_cast<const char *>(procedure->array->words));
        status = ProcessUses(uses.c_str());
        if (status != JAM_SUCCESS)
            return status;
    }
    // done and exitCode are handed straight through, so an EXIT inside the procedure ends the
    // whole program and not just this call.
    return RunBlock(statement, procedure, returnPosition, 3, done, exitCode);
}

// Applies the scope rule for calls: they are allowed only from inside a procedure, and only to
// that procedure itself or to a name in its USES list. Direct recursion therefore needs no USES
// entry.
int CallChecked(const char *name, bool *done, int32_t *exitCode)
{
    const JamSymbol *caller = R.currentBlock;
    if (caller == nullptr || caller->type != JAM_SYM_PROCEDURE)
        return JAM_SCOPE_ERROR;
    if (!SameNoCase(caller->name, name) &&
        (caller->array == nullptr ||
         !JAM_UsesListNames(reinterpret_cast<const char *>(caller->array->words), name, true)))
        return JAM_SCOPE_ERROR;
    return CallProcedure(name, done, exitCode);
}

int RunActionItem(std::string_view item, bool *done, int32_t *exitCode)
{
    // The item is a slice of the ACTION statement with no terminator of its own, and the scanning
    // below stops at '\0'.
    std::string text(item);
    const char *s = text.c_str();
    size_t at = 0;
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    int status = JAM_ReadSymbolName(s, at, name);
    if (status != JAM_SUCCESS)
        return status;
    int32_t value = 0;
    // listed tells a name missing from the init list apart from one given the value 0; the two
    // words below treat these cases differently.
    bool listed = JAM_LookupInitValue(name, &value);
    at = JAM_SkipBlanks(s, at);
    bool run = true;
    if (s[at] != '\0') {
        size_t start = at;
        while (JAM_IsSymbolChar(static_cast<unsigned char>(s[at])))
            ++at;
        std::string word(s + start, at - start);
        // At most one word may follow the name.
        if (s[JAM_SkipBlanks(s, at)] != '\0')
            return JAM_SYNTAX_ERROR;
        // OPTIONAL needs a nonzero init value to run; RECOMMENDED runs unless the value is 0. For
        // a name that is not listed, OPTIONAL skips and RECOMMENDED runs. Without either word the
        // procedure runs even if its init value is 0.
        if (SameNoCase(word.c_str(), "OPTIONAL"))
            run = listed && value != 0;
        else if (SameNoCase(word.c_str(), "RECOMMENDED"))
            run = !(listed && value == 0);
        else
            return JAM_SYNTAX_ERROR;
    }
    return run ? CallProcedure(name, done, exitCode) : JAM_SUCCESS;
}

} // namespace

int JAM_StmtAction(const char *s, bool *done, int32_t *exitCode)
{
    size_t at = JAM_SkipKeyword(s);
    // An ACTION without a name is passed over, not reported.
    if (!JAM_IsAlpha(static_cast<unsigned char>(s[at])))
        return JAM_SUCCESS;
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t n = JAM_ReadName(s, at, name, JAM_SYMBOL_MAX_CHARS);
    // Copied from the statement at full length, so an overlong name is compared whole and not by a
    // shortened form.
    std::string actionName(s + at, n);
    at = JAM_SkipBlanks(s, at + n);
    if (R.action == nullptr)
        return JAM_ACTION_NOT_FOUND;
    // Other actions are skipped; the run goes on to the next statement until the requested one is
    // met.
    if (!SameNoCase(actionName.c_str(), R.action))
        return JAM_SUCCESS;
    R.phase = 3;
    // Skips the quoted description first, so a '=', ',' or ';' inside the quotes is not taken for
    // part of the list.
    if (s[at] == '"') {
        const char *close = std::strchr(s + at + 1, '"');
        if (close == nullptr)
            return JAM_SYNTAX_ERROR;
        at = JAM_SkipBlanks(s, size_t(close - s) + 1);
    }
    if (s[at] != '=')
        return JAM_SUCCESS;
    ++at;
    int status = JAM_SUCCESS;
    // Items run as they are parsed: in "A, B" without a ';', A has already run when the syntax
    // error is found. The procedures read into their own buffers, so s stays usable between items.
    while (status == JAM_SUCCESS && !*done) {
        at = JAM_SkipBlanks(s, at);
        size_t start = at;
        while (s[at] != '\0' && s[at] != ',' && s[at] != ';')
            ++at;
        if (s[at] == '\0')
            return JAM_SYNTAX_ERROR;
        // Blanks before the separator are cut off, so "A ," yields "A".
        size_t end = at;
        while (end > start && JAM_IsSpace(static_cast<unsigned char>(s[end - 1])))
            --end;
        char d = s[at++];
        status = RunActionItem(std::string_view(s + start, end - start), done, exitCode);
        if (d == ';')
            break;
    }
    // Completing the chosen action ends the program with exit code 0. If a procedure has already
    // set done through EXIT, its code is kept.
    if (status == JAM_SUCCESS && !*done) {
        *done = true;
        *exitCode = 0;
    }
    return status;
}

namespace {

// PROCEDURE name / DATA name: the block's symbol at the statement start
// (the same statement run again is no redefinition); at ends behind the
// name and its blanks.
int DefineBlock(const char *s, uint32_t type, char *name, size_t &at)
{
    int status = JAM_StatementName(s, name, at);
    return status == JAM_SUCCESS ? JAM_AddSymbol(type, name, 0, R.statementStart) : status;
}

} // namespace

int JAM_StmtProcedure(const char *s)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = DefineBlock(s, JAM_SYM_PROCEDURE, name, at);
    if (status != JAM_SUCCESS)
        return status;
    if (s[at] == ';')
        return JAM_SUCCESS;
    // The blank after USES is required, so a longer word beginning with those letters is rejected.
    if (std::strncmp(s + at, "USES", 4) != 0 || !JAM_IsSpace(static_cast<unsigned char>(s[at + 4])))
        return JAM_SYNTAX_ERROR;
    JamSymbol *procedure = JAM_FindSymbol(name);
    // RunBlock runs this statement again at each call; the list stored the first time is kept
    // instead of being allocated anew.
    if (procedure->array != nullptr)
        return JAM_SUCCESS;
    at = JAM_SkipBlanks(s, at + 4);
    const char *semi = std::strchr(s + at, ';');
    if (semi == nullptr)
        return JAM_SYNTAX_ERROR;
    // The ';' is stored too, because ProcessUses stops on it: "A, B;" has it at offset 4 and gives
    // a length of 5.
    size_t length = size_t(semi - (s + at)) + 1;
    JamArrayData *block = nullptr;
    status = JAM_AllocArrayData(procedure, length, &block);
    if (status != JAM_SUCCESS)
        return status;
    std::memcpy(block->words, s + at, length);
    return JAM_SUCCESS;
}

int JAM_StmtData(const char *s)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = DefineBlock(s, JAM_SYM_DATA, name, at);
    if (status != JAM_SUCCESS)
        return status;
    return s[at] == ';' ? JAM_SUCCESS : JAM_SYNTAX_ERROR;
}

int JAM_StmtReturn(const char *s)
{
    if (s[JAM_SkipKeyword(s)] != ';')
        return JAM_SYNTAX_ERROR;
    JamStackEntry *top = JAM_StackTop();
    // The return entry must be on top. A FOR loop still open or a pushed value not yet popped in
    // the block makes the return fail.
    if (top == nullptr || top->kind != JAM_STACK_RETURN)
        return JAM_RETURN_UNEXPECTED;
    // Read before the pop, which gives up the entry.
    uint32_t position = top->returnPosition;
    JAM_StackPop();
    return Seek(position);
}

int JAM_StmtGotoCall(const char *s, bool isCall, bool *done, int32_t *exitCode)
{
    // Both are saved before the label search moves them: after is where a CALL resumes, start is
    // where an unknown name is reported.
    uint32_t after = R.afterStatement;
    uint32_t start = R.statementStart;
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = JAM_StatementName(s, name, at);
    if (status != JAM_SUCCESS)
        return status;
    if (s[JAM_SkipBlanks(s, at)] != ';')
        return JAM_SYNTAX_ERROR;
    bool stapl = R.version == 2;
    // Under version 2 a CALL goes to a procedure; a GOTO, and a CALL under version 1, go to a
    // label.
    uint32_t expected = isCall && stapl ? JAM_SYM_PROCEDURE : JAM_SYM_LABEL;
    JamSymbol *symbol = nullptr;
    bool found = false;
    uint32_t target = 0;
    status = JAM_GetSymbol(name, &symbol);
    if (status == JAM_SUCCESS) {
        if (symbol->type == expected) {
            found = true;
            target = symbol->position;
        }
    } else if (status == JAM_UNDEFINED_SYMBOL) {
        // A separate buffer keeps s intact while reading ahead. The statements met are not run,
        // but their labels are recorded, so later jumps to them need no search.
        JamText statement;
        char label[JAM_SYMBOL_MAX_CHARS + 1];
        for (;;) {
            bool hasLabel = false;
            status = JAM_GetStatement(statement, label, &hasLabel);
            if (status == JAM_UNEXPECTED_END) {
                std::strcpy(R.errorSymbol, name);
                R.next = start;
                R.statementStart = start;
                return JAM_UNDEFINED_SYMBOL;
            }
            if (status != JAM_SUCCESS)
                return status;
            if (hasLabel) {
                status = JAM_AddSymbol(JAM_SYM_LABEL, label, 0, R.statementStart);
                if (status != JAM_SUCCESS)
                    return status;
                if (std::strcmp(label, name) == 0) {
                    found = true;
                    target = R.statementStart;
                    break;
                }
            }
            // Under version 2 a label is looked for only up to the end of the procedure, so a jump
            // cannot leave it through this search.
            if (stapl && JAM_StatementKeyword(statement.data()) == JAM_KW_ENDPROC) {
                std::strcpy(R.errorSymbol, name);
                return JAM_UNDEFINED_SYMBOL;
            }
        }
    } else {
        return status;
    }
    // The target found above is not used for this kind of call; CallChecked checks the scope and
    // looks the procedure up by name.
    if (isCall && stapl)
        return CallChecked(name, done, exitCode);
    if (!found)
        return JAM_SUCCESS;
    // Pushes the position behind the CALL itself, not behind the label. A GOTO pushes nothing.
    if (isCall && (status = JAM_PushReturn(after)) != JAM_SUCCESS)
        return status;
    return Seek(target);
}

int JAM_StmtFor(const char *s)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = JAM_StatementName(s, name, at);
    if (status != JAM_SUCCESS)
        return status;
    if (s[at] != '=')
        return JAM_SYNTAX_ERROR;
    ++at;
    long to = JAM_FindWord(s + at, "TO");
    long semi = JAM_LastSemicolon(s);
    if (to < 0 || semi < 0)
        return JAM_SYNTAX_ERROR;
    // The word offsets are relative to where each search began. In "FOR I = 1 TO 8 STEP 2;" at is
    // 7 and to is 3, so toAt is 10; step is 3 counted from 12, so endStop is 15. The three texts
    // are then " 1 ", " 8 " and " 2".
    size_t toAt = at + size_t(to);
    long step = JAM_FindWord(s + toAt + 2, "STEP");
    size_t endStop = step >= 0 ? toAt + 2 + size_t(step) : size_t(semi);
    std::string_view startText(s + at, toAt - at);
    std::string_view endText(s + toAt + 2, endStop - toAt - 2);
    int32_t first = 0, end = 0, stepValue = 1;
    auto blank = [](std::string_view t) {
        for (char c : t)
            if (!JAM_IsSpace(static_cast<unsigned char>(c)))
                return false;
        return true;
    };
    if (blank(endText))
        return JAM_SYNTAX_ERROR;
    if ((status = JAM_EvaluateInteger(startText, &first)) != JAM_SUCCESS || (status = JAM_EvaluateInteger(endText, &end)) != JAM_SUCCESS)
        return status;
    if (step >= 0) {
        std::string_view stepText(s + endStop + 4, size_t(semi) - endStop - 4);
        if (blank(stepText))
            return JAM_SYNTAX_ERROR;
        if ((status = JAM_EvaluateInteger(stepText, &stepValue)) != JAM_SUCCESS)
            return status;
        // A zero step would leave the variable where it is, and NEXT could not bring it to the end
        // value.
        if (stepValue == 0)
            return JAM_SYNTAX_ERROR;
    }
    JamSymbol *variable = nullptr;
    status = JAM_GetSymbol(name, &variable);
    // FOR does not create its variable; it must already be declared, and as an integer.
    if (status != JAM_SUCCESS)
        return status;
    if (variable->type != JAM_SYM_INTEGER)
        return JAM_TYPE_MISMATCH;
    variable->value = first;
    // No end test is made here, so the body runs at least once. NEXT seeks back to the stored
    // position right behind this statement.
    return JAM_PushLoop(variable, R.afterStatement, end, stepValue);
}

int JAM_StmtNext(const char *s)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = JAM_StatementName(s, name, at);
    if (status != JAM_SUCCESS)
        return status;
    if (s[JAM_SkipBlanks(s, at)] != ';')
        return JAM_SYNTAX_ERROR;
    JamSymbol *variable = nullptr;
    status = JAM_GetSymbol(name, &variable);
    if (status != JAM_SUCCESS)
        return status;
    if (variable->type != JAM_SYM_INTEGER)
        return JAM_TYPE_MISMATCH;
    JamStackEntry *top = JAM_StackTop();
    // Loops must close innermost first: NEXT is accepted only if the top entry is the loop of this
    // same variable.
    if (top == nullptr || top->kind != JAM_STACK_LOOP || top->loopVariable != variable)
        return JAM_NEXT_UNEXPECTED;
    int32_t value = int32_t(variable->value);
    // Tested before stepping, so the variable keeps its last value: in a loop from 1 to 3 the NEXT
    // at 3 pops the entry and leaves 3. A negative step turns the comparison round.
    bool over = top->loopStep > 0 ? value >= top->loopEnd : value <= top->loopEnd;
    if (over) {
        JAM_StackPop();
        return JAM_SUCCESS;
    }
    // Added as unsigned because signed overflow is undefined in C++.
    variable->value = int32_t(uint32_t(value) + uint32_t(top->loopStep));
    return Seek(top->loopPosition);
}

int JAM_StmtIf(JamText &statement, bool *runAgain)
{
    const char *s = statement.data();
    size_t at = JAM_SkipKeyword(s);
    long then = JAM_FindWord(s + at, "THEN");
    if (then < 0)
        return JAM_SYNTAX_ERROR;
    int32_t value = 0;
    int type = 0;
    int status = JAM_EvaluateText(std::string_view(s + at, size_t(then)), &value, &type);
    if (status != JAM_SUCCESS)
        return status;
    if (type != 2 && type != 3)
        return JAM_TYPE_MISMATCH;
    // A false condition drops the statement behind THEN, as runAgain is left unset.
    if (value == 0)
        return JAM_SUCCESS;
    // Cuts the buffer down to the statement behind THEN and asks the caller to run it. For "IF A
    // THEN GOTO B;" at is 3 and then is 2, so 9 plus one blank drops 10 characters and leaves
    // "GOTO B;". s must not be used after this.
    statement.DropFront(JAM_SkipBlanks(s, at + size_t(then) + 4));
    *runAgain = true;
    return JAM_SUCCESS;
}

int JAM_StmtExit(const char *s, bool *done, int32_t *exitCode)
{
    size_t at = JAM_SkipKeyword(s);
    long semi = JAM_LastSemicolon(s);
    // Rejects an EXIT with no expression, where the ';' directly follows the keyword.
    if (semi < 0 || size_t(semi) <= at)
        return JAM_SYNTAX_ERROR;
    int32_t value = 0;
    int status = JAM_EvaluateInteger(std::string_view(s + at, size_t(semi) - at), &value);
    if (status != JAM_SUCCESS)
        return status;
    // On failure done and exitCode are left untouched, so a bad code does not end the program as a
    // normal exit.
    if (value < -kMaxExitCode || value > kMaxExitCode)
        return JAM_INTEGER_OVERFLOW;
    *done = true;
    *exitCode = value;
    return JAM_SUCCESS;
}

int JAM_StmtPush(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    long semi = JAM_LastSemicolon(s);
    if (semi < 0 || size_t(semi) <= at)
        return JAM_SYNTAX_ERROR;
    int32_t value = 0;
    // No type is asked for, so integer and boolean expressions are both accepted; the kind is not
    // stored, and POP checks the value against its target.
    int status = JAM_EvaluateText(std::string_view(s + at, size_t(semi) - at), &value, nullptr);
    if (status != JAM_SUCCESS)
        return status;
    return JAM_PushValue(value);
}

int JAM_StmtPop(const char *s)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int status = JAM_StatementName(s, name, at);
    if (status != JAM_SUCCESS)
        return status;
    JamSymbol *target = nullptr;
    bool boolean = false, typed = false, element = false;
    int32_t index = 0;
    int indexStatus = JAM_SUCCESS;
    // Works out the target first but only notes problems with it. An unknown name or unsuitable
    // kind leaves typed false, and a bad index goes to indexStatus; both are reported after the
    // pop.
    if (JAM_GetSymbol(name, &target) == JAM_SUCCESS) {
        if (s[at] == ';' && (target->type == JAM_SYM_INTEGER || target->type == JAM_SYM_BOOLEAN)) {
            typed = true;
            boolean = target->type == JAM_SYM_BOOLEAN;
        } else if (s[at] == '[' && (target->type == JAM_SYM_INT_ARRAY || target->type == JAM_SYM_BOOL_ARRAY)) {
            size_t close = JAM_MatchingBracket(s, at);
            if (close != std::string_view::npos) {
                int type = 0;
                indexStatus = JAM_EvaluateText(std::string_view(s + at + 1, close - at - 1), &index, &type);
                if (indexStatus == JAM_SUCCESS && type != 1 && type != 3)
                    indexStatus = JAM_TYPE_MISMATCH;
                typed = true;
                element = true;
                boolean = target->type == JAM_SYM_BOOL_ARRAY;
            }
        }
    }
    JamStackEntry *top = JAM_StackTop();
    // Entries of loops and calls are left in place, so POP cannot break their nesting.
    if (top == nullptr || top->kind != JAM_STACK_VALUE)
        return JAM_POP_UNEXPECTED;
    int32_t value = top->value;
    // The value is consumed even when the assignment below fails.
    JAM_StackPop();
    if (indexStatus != JAM_SUCCESS)
        return indexStatus;
    // A boolean target takes only 0 or 1, which also lets the packed write below set a single bit.
    if (!typed || (boolean && value != 0 && value != 1))
        return JAM_TYPE_MISMATCH;
    if (!element) {
        target->value = value;
        return JAM_SUCCESS;
    }
    if (target->array == nullptr)
        return JAM_INTERNAL_ERROR;
    // The sign is tested first, as the unsigned comparison is meaningful only for an index that is
    // not negative.
    if (index < 0 || uint32_t(index) >= target->array->count)
        return JAM_BOUNDS_ERROR;
    uint32_t *words = target->array->words;
    // Boolean arrays hold 32 elements per word. Index 37 is word 1, bit 5: the bit is cleared,
    // then the value is put in, and its neighbours stay as they were.
    if (boolean)
        words[index >> 5] = (words[index >> 5] & ~(1u << (index & 31))) | (uint32_t(value) << (index & 31));
    else
        words[index] = uint32_t(value);
    return JAM_SUCCESS;
}
