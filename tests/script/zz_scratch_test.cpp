/*
 * Prints the area lines and final state of a series of scripts that try number formats, PRINTF
 * conversions, SPRINTF and STOP. No result is compared, so the output has to be read by eye.
 */
#include "tests/script/script_fixture.h"
#include "core/script/scm_internal.h"
using namespace scripttest;
TEST_F(ScriptTest, Scratch)
{
    // Each string is a script of its own, so one that ends early on an error does not keep the
    // later ones from running.
    for (const char *s : {"PRINT %Hex 255.\nECHO %Hex 255.\nPRINT %Hex 16.\nECHO 10.\nPRINT 1==1\nECHO 1==2\nPRINT \"a\" \"b\"\nPRINT\nPRINT %BINary 5.\nECHO 0y101\nPRINT 'x'\nECHO 'x'\nPRINT 1.5s\nECHO 1.5s\nPRINT %Decimal 0x10\nPRINT %Ascii 0x41\nECHO %Ascii 0x41\nPRINT 0y1x0\n",
    "PRINTF \"%5.2f|\" 1.5\nPRINTF \"%#!y\" 5.\nPRINTF \"%hhx\" 0x1FF\nSPRINTF &m \"%d items\" 3.\nPRINT \"&m\"\nPRINTF \"%-5d|%05d|%+d\" 3. 4. 5.\nPRINTF \"%s-%c-%%\" \"str\" 'q'\nPRINTF \"%*d|\" 6. 42.\nPRINTF \"%x %X %o %u\" 255. 255. 8. 7.\nPRINTF \"%e\" 1.5\nPRINTF \"%hd\" 0xFFFF\nPRINTF \"%!y|%08!y|%.8!y\" 5. 5. 5.\n",
    "PRINT \"a\"\nPRINT %CONTinue \"b\"\nPRINT %ERROR \"err\"\nPRINT %COLOR.RED \"red\"\n",
    "PRINTF \"%q\" 1.\n", "PRINTF \"%hy\" 1.\n", "PRINTF \"%d%d%d%d%d%d%d%d%d%d%d\" 1. 1. 1. 1. 1. 1. 1. 1. 1. 1. 1.\n", "SPRINTF m \"x\"\n", "SPRINTF\n", "STOP\nPRINT \"x\"\n", "STOP \"halt\"\n"}) {
        Outcome o = Run(std::string(s));
        printf("----\n");
        for (auto &l : o.lines) printf("   LINE [%s]\n", l.c_str());
        printf("   msg [%s] arg [%s] line %d col %d run %d depth %d\n", o.message.c_str(), o.argument.c_str(), o.line, o.column, o.running, o.depth);
        // A script halted by STOP keeps its frame, so the interpreter is reset before the next
        // one.
        SCM_Init();
    }
}
