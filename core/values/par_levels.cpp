// The precedence levels that both passes share: binary operators from
// logical or (level 0) to shift (level 9) by precedence climbing, the unary
// prefix operators, the range operators and the primaries that both passes
// read alike. A binary operator saves its left operand on the evaluation
// stack before it reads the right operand, takes it back into the twin and
// lets the pass's grammar combine the two.
//
// Levels chain to the left; a comparison takes at most one operator per
// operand of the bitwise and level, so a second comparison is left unread
// (and ends in PAR error 200 at the pass frame).
#include "core/values/par_internal.h"

namespace {

void Unary(const ParGrammar &g);

// Binary operators of level minLevel and above after a left operand that
// starts at left and has just been read.
void Climb(const ParGrammar &g, int minLevel, const char *left)
{
    int maxLevel = PAR_LEVEL_TOP;
    for (;;) {
        const int level = ParLevelOf(g_par.token);
        if (level < minLevel || level > maxLevel)
            return;
        const uint32_t op = g_par.token;
        const ParPos p{.left = left, .op = g_par.tokStart, .right = g_par.pos};
        PAR_PushResult();
        ParNextToken();
        const char *rightStart = g_par.tokStart;
        Unary(g);
        Climb(g, level + 1, rightStart);
        PAR_PopToTwin();
        const uint32_t leftVariable = PAR_Twin.s_variable;
        g.combine(level, op, p);
        if (leftVariable)
            PAR_Result.s_variable = 1;
        if (level == PAR_LEVEL_COMPARE)
            maxLevel = PAR_LEVEL_COMPARE - 1;
    }
}

// Level 12: at most one range operator between two primaries.
void RangeLevel(const ParGrammar &g)
{
    const char *left = g_par.tokStart;
    ParPrimary(g);
    const uint32_t op = g_par.token;
    if (op != TK_RANGE && op != TK_PLUSPLUS)
        return;
    const ParPos p{.left = left, .op = g_par.tokStart, .right = g_par.pos};
    PAR_PushResult();
    // A range of bit addresses ends with a byte and bit number too.
    g_par.dotEndsNumber = op == TK_RANGE && ParEndsWithBitAddress();
    ParNextToken();
    g_par.dotEndsNumber = false;
    ParPrimary(g);
    PAR_PopToTwin();
    const uint32_t leftVariable = PAR_Twin.s_variable;
    g.combine(PAR_RANGE_LEVEL, op, p);
    if (leftVariable)
        PAR_Result.s_variable = 1;
}

// Level 11: prefix operators nest to the right.
void Unary(const ParGrammar &g)
{
    const uint32_t op = g_par.token;
    if (op != TK_PLUS && op != TK_MINUS && op != TK_BNOT && op != TK_LNOT) {
        RangeLevel(g);
        return;
    }
    const char *opPos = g_par.tokStart;
    ParNestGuard depth(opPos);
    g_par.exprStart = false;
    ParNextToken();
    const char *operand = g_par.tokStart;
    Unary(g);
    g.unary(op, opPos, operand);
}

void Enclosed(const ParGrammar &g, uint32_t close, uint32_t error)
{
    ParNestGuard depth(g_par.tokStart);
    ParNextToken();
    ParExpression(g);
    if (g_par.token != close)
        PAR_RaiseError(error, g_par.tokStart);
    ParNextToken();
}

} // namespace

void ParExpression(const ParGrammar &g)
{
    const char *left = g_par.tokStart;
    Unary(g);
    Climb(g, 0, left);
}

void ParPrimary(const ParGrammar &g)
{
    const uint32_t t = g_par.token;
    g_par.bitAddressRead = false;
    if (ParIsLiteralToken(t)) {
        g_par.exprStart = false;
        ParNextToken();
    } else if (t == TK_LPAREN) {
        Enclosed(g, TK_RPAREN, 246);
    } else if (t == TK_LBRACE) {
        Enclosed(g, TK_RBRACE, 252);
        PAR_Result.s_variable = 0;
    } else {
        g.primary();
    }
}
