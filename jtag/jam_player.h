// Internals of the .jam text player shared by its files: the program text
// and read positions, the symbol table, the stack, the array heap, the
// operand slots and the statement handlers. One instance; every run of
// JAM_Execute resets it and frees what it made.
//
// Workspace layout (Memory option), from its start rounded up to 8 bytes:
//
//   +---------------+-------------+-------------+----------------> <--------+
//   | chain heads   | stack       | JTAG arrays | array heap ...   symbols |
//   | 1021 pointers | 128 entries | 640 bytes   | grows upward  grows down |
//   +---------------+-------------+-------------+----------------> <--------+
// Sources: jam_declare.cpp, jam_expr.cpp, jam_flow.cpp, jam_operand.cpp,
// jam_reader.cpp, jam_scan.cpp, jam_symbols.cpp.
#pragma once

#include "jtag/jtag.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Characters one statement may hold.
constexpr size_t JAM_STATEMENT_MAX_CHARS = 4194304;
constexpr size_t JAM_SYMBOL_MAX_CHARS = 32;
constexpr int JAM_HASH_CHAINS = 1021;
constexpr int JAM_STACK_ENTRIES = 128;
constexpr size_t JAM_EXPR_MAX_CHARS = 1023;
constexpr int JAM_OPERAND_SLOTS = 4;

enum JamSymbolType : uint32_t {
    JAM_SYM_LABEL = 1,
    JAM_SYM_INTEGER = 2,
    JAM_SYM_BOOLEAN = 3,
    JAM_SYM_INT_ARRAY = 4,
    JAM_SYM_BOOL_ARRAY = 5,
    JAM_SYM_INT_CONST = 6,
    JAM_SYM_BOOL_CONST = 7,
    JAM_SYM_DATA = 8,
    JAM_SYM_PROCEDURE = 9,
};

struct JamSymbol;

// The data of an array, or the USES text of a procedure. Boolean arrays:
// element i is bit i%32 of words[i/32]; integer arrays: one word each.
struct JamArrayData {
    JamArrayData *next;      // the block list
    JamSymbol *symbol;
    uint32_t format;         // initialiser format 1..5, 0 for integer arrays
    uint32_t count;          // elements (bytes of text for a USES text)
    uint32_t *words;
};

struct JamSymbol {
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    uint32_t type;
    int64_t value;           // variables; 1 once a DATA block has run
    JamArrayData *array;     // arrays and the USES text of a procedure
    uint32_t position;       // the defining statement's start
    JamSymbol *owner;        // the block current at the declaration
    JamSymbol *next;         // hash chain
};

enum JamStackKind : uint32_t { JAM_STACK_FREE = 0, JAM_STACK_LOOP = 1, JAM_STACK_VALUE = 2, JAM_STACK_RETURN = 3 };

struct JamStackEntry {
    uint32_t kind;
    JamSymbol *loopVariable;
    uint32_t loopPosition;
    int32_t loopEnd;
    int32_t loopStep;
    int32_t value;
    uint32_t returnPosition;
};

// A statement buffer: grows to the statement it holds (at most
// JAM_STATEMENT_MAX_CHARS), from the players' heap.
class JamText {
public:
    JamText() = default;
    JamText(const JamText &) = delete;
    JamText &operator=(const JamText &) = delete;
    ~JamText() { JAM_Free(data_); }
    // False when memory runs out.
    bool Reserve(size_t chars);
    bool Append(char c)
    {
        if (size_ + 1 >= capacity_ && !Reserve(size_ + 1))
            return false;
        data_[size_++] = c;
        data_[size_] = '\0';
        return true;
    }
    void Clear()
    {
        size_ = 0;
        if (data_ != nullptr)
            data_[0] = '\0';
    }
    // Keeps only the text from offset on.
    void DropFront(size_t offset);
    char *data() { return data_ != nullptr ? data_ : empty_; }
    size_t size() const { return size_; }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    char empty_[1] = {'\0'};
};

// The state of one run.
struct JamRun {
    const uint8_t *text = nullptr;
    uint32_t length = 0;
    uint32_t next = 0;          // the next byte the reader takes
    uint32_t statementStart = 0;
    uint32_t afterStatement = 0;
    int version = 0;            // 0 undecided, 1 Jam 1, 2 STAPL
    int phase = 0;              // 0 start, 1 NOTE, 2 ACTION, 3 procedure, 4 data block
    JamSymbol *currentBlock = nullptr;
    const char *action = nullptr;
    const char *const *initList = nullptr;
    bool readingUses = false;   // the scope check lets DATA and PROCEDURE names through
    char errorSymbol[JAM_SYMBOL_MAX_CHARS + 1] = {};
    int vectorSignals = 0;
    // Workspace mode: the block, the heap top and the lowest symbol record.
    uint8_t *workspace = nullptr;
    size_t workspaceSize = 0;
    size_t heapTop = 0;
    size_t symbolBottom = 0;
};
extern JamRun JamRunState;

// Text helpers.
bool JAM_IsSpace(int c);
bool JAM_IsSymbolChar(int c);
bool JAM_IsAlpha(int c);
bool JAM_IsDigit(int c);
bool JAM_IsHexDigit(int c);
int JAM_ToUpper(int c);
// Offset behind the leading letters of the statement and the blanks after.
size_t JAM_SkipKeyword(const char *statement);
size_t JAM_SkipBlanks(const char *text, size_t at);
// Start, end (blanks trimmed) and the offset of the ',' or ';' after an
// argument; 3 when neither follows.
int JAM_FindArgument(const char *text, size_t *start, size_t *end, size_t *delimiter);
// Offset of the word standing whole, -1 when absent.
long JAM_FindWord(const char *text, const char *word);
std::string_view JAM_Trim(std::string_view text);
// Offset of the ']' that closes the '[' at open (nested brackets counted,
// stopping at ';'), npos when none.
size_t JAM_MatchingBracket(std::string_view text, size_t open);
// True when one identifier run of a USES text equals the name.
bool JAM_UsesListNames(const char *uses, const char *name, bool ignoreCase);
// Offset of the last ';', -1 when none.
long JAM_LastSemicolon(const char *text);
// The identifier characters from at (at most max + 1 are looked at); the
// length read.
size_t JAM_ReadName(const char *text, size_t at, char *name, size_t max);
// A symbol name beginning with a letter at text[at] (at moves behind it); 3
// when there is none, 17 when it is longer than a symbol can be.
int JAM_ReadSymbolName(const char *text, size_t &at, char *name);
// The name after the statement's keyword; at moves behind it and its blanks.
int JAM_StatementName(const char *statement, char *name, size_t &at);

// Reader and dispatch.
int JAM_GetStatement(JamText &statement, char *label, bool *hasLabel);
int JAM_StatementKeyword(const char *statement);
int JAM_ExecuteStatement(JamText &statement, bool *done, bool *runAgain, int32_t *exitCode);
// 0, -1 for a position outside the text, 19 when the user broke the run.
int JAM_SeekProgram(uint32_t position);
// The statement loop of a procedure or data block: reads and dispatches
// until done, a status, or the ENDPROC/ENDDATA that pops down to stackTop.
int JAM_RunBlockLoop(JamText &statement, int stackTop, bool *done, int32_t *exitCode);

// Symbols, stack, heap.
int JAM_InitSymbolTable();
void JAM_FreeSymbols();
int JAM_AddSymbol(uint32_t type, const char *name, int64_t value, uint32_t position);
int JAM_GetSymbol(const char *name, JamSymbol **symbol);
// The symbol of the name without the scope check, null when none.
JamSymbol *JAM_FindSymbol(const char *name);
int JAM_SetSymbolValue(uint32_t type, const char *name, int64_t value);
bool JAM_LookupInitValue(const char *name, int32_t *value);
// Checks that the fixed regions fit the workspace (1 when not).
int JAM_InitHeap();
// The JTAG arrays' region of the workspace, null in allocator mode.
uint8_t *JAM_JtagRegion();
void JAM_FreeHeap();
int JAM_AllocArrayData(JamSymbol *symbol, uint64_t count, JamArrayData **block);
int JAM_InitBooleanArray(JamArrayData *block, const char *text);
int JAM_InitIntegerArray(JamArrayData *block, const char *text);
int JAM_GetArrayElement(const JamSymbol *symbol, int64_t index, int32_t *value);
// Scratch memory of the bytes, zeroed; null when it does not fit.
uint32_t *JAM_TempBuffer(size_t bytes);
void JAM_FreeTempBuffer(uint32_t *block);
int JAM_DecodeAcaChar(int c);
// Expands a text of the 6-bit alphabet (white space dropped) into a bit
// stream and decompresses it into output (its length in *length, 3 more
// bytes of zeros behind). expected >= 0: the length the stream must state.
// 3 when the text or the stream is bad, or states a length it cannot reach.
int JAM_ExpandAca(std::string_view text, JamBlock *output, uint64_t *length, int64_t expected);

int JAM_InitStack();
void JAM_FreeStack();
int JAM_PushLoop(JamSymbol *variable, uint32_t position, int32_t end, int32_t step);
int JAM_PushValue(int32_t value);
int JAM_PushReturn(uint32_t position);
// Index of the top entry, -1 when empty.
int JAM_StackTopIndex();
JamStackEntry *JAM_StackTop();
int JAM_StackPop();

// Evaluator.
int JAM_EvaluateText(std::string_view text, int32_t *value, int *type);
// An expression that must be an integer (type 1 or 3, else 12).
int JAM_EvaluateInteger(std::string_view text, int32_t *value);

// Operands.
struct JamOperand {
    JamSymbol *symbol = nullptr;  // null for a literal
    uint32_t *data = nullptr;
    int32_t first = 0;
    int32_t second = 0;
};
int JAM_EvalBoolOperand(std::string_view text, JamOperand *operand, int slot);
int JAM_EvalRange(const JamSymbol *array, std::string_view text, int32_t *first, int32_t *second);
int JAM_CopyBits(const uint32_t *source, int32_t sourceFirst, int32_t sourceSecond, uint32_t *target,
                 int32_t targetFirst, int32_t targetSecond);
void JAM_FreeOperands();

// Statement handlers.
int JAM_StmtAction(const char *statement, bool *done, int32_t *exitCode);
int JAM_StmtProcedure(const char *statement);
int JAM_StmtData(const char *statement);
int JAM_StmtReturn(const char *statement);
int JAM_StmtGotoCall(const char *statement, bool isCall, bool *done, int32_t *exitCode);
int JAM_StmtFor(const char *statement);
int JAM_StmtNext(const char *statement);
int JAM_StmtExit(const char *statement, bool *done, int32_t *exitCode);
int JAM_StmtIf(JamText &statement, bool *runAgain);
int JAM_StmtPush(const char *statement);
int JAM_StmtPop(const char *statement);

int JAM_StmtScan(const char *statement, bool ir);
int JAM_StmtStop(const char *statement, bool ir);
int JAM_StmtState(const char *statement);
int JAM_StmtPrePost(int keyword, const char *statement);
int JAM_StmtPadding(const char *statement);
int JAM_StmtWait(const char *statement);
int JAM_StmtFrequency(const char *statement);
int JAM_StmtVmap(const char *statement);
int JAM_StmtVector(const char *statement);

int JAM_StmtBoolean(const char *statement);
int JAM_StmtInteger(const char *statement);
int JAM_StmtAssign(const char *statement, bool hasKeyword);
int JAM_StmtPrint(const char *statement);
int JAM_StmtExport(const char *statement);

// Keyword codes the handlers need.
enum JamKeyword : int {
    JAM_KW_NONE = 0,
    JAM_KW_ACTION = 1,
    JAM_KW_BOOLEAN = 2,
    JAM_KW_CALL = 3,
    JAM_KW_CRC = 4,
    JAM_KW_DATA = 5,
    JAM_KW_DRSCAN = 6,
    JAM_KW_DRSTOP = 7,
    JAM_KW_ENDDATA = 8,
    JAM_KW_ENDPROC = 9,
    JAM_KW_EXIT = 10,
    JAM_KW_EXPORT = 11,
    JAM_KW_FOR = 12,
    JAM_KW_FREQUENCY = 13,
    JAM_KW_GOTO = 14,
    JAM_KW_IF = 15,
    JAM_KW_INTEGER = 16,
    JAM_KW_IRSCAN = 17,
    JAM_KW_IRSTOP = 18,
    JAM_KW_LET = 19,
    JAM_KW_NEXT = 20,
    JAM_KW_NOTE = 21,
    JAM_KW_PADDING = 22,
    JAM_KW_POP = 23,
    JAM_KW_POSTDR = 24,
    JAM_KW_POSTIR = 25,
    JAM_KW_PREDR = 26,
    JAM_KW_PREIR = 27,
    JAM_KW_PRINT = 28,
    JAM_KW_PROCEDURE = 29,
    JAM_KW_PUSH = 30,
    JAM_KW_REM = 31,
    JAM_KW_RETURN = 32,
    JAM_KW_STATE = 33,
    JAM_KW_TRST = 34,
    JAM_KW_VECTOR = 35,
    JAM_KW_VMAP = 36,
    JAM_KW_WAIT = 37,
};
