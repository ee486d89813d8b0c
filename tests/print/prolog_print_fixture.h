// A system with the shipped PostScript prolog in the working folder, for
// tests that print windows as PostScript or to a host printer.
#pragma once

#include "core/dialogs/bitmap_edit.h"
#include "core/windows/win.h"
#include "print/prt.h"
#include "tests/interp/interp_fixture.h"
#include "tests/print/ghostscript.h"
#include "tests/print/postscript_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace printtest {

class PrologPrintTest : public interptest::SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        PRT_Init();
        prolog_ = ShippedProlog();
        ASSERT_FALSE(prolog_.empty());
        host.files["/work/kv7pro.ps"] = prolog_;
        PRT_EnsureInitialised();
    }
    void TearDown() override
    {
        PRT_Init();
        BMPEDIT_ResetBuffers();
        SystemTableTest::TearDown();
    }
    // The file list's first PostScript printer, into print.ps.
    void SelectPostScript()
    {
        if (!SelectPostScriptFile(1))
            FAIL() << "no PostScript printer";
    }

    // The icon editor on a 16 x 16 icon of one colour letter, drawn and
    // current; null when it did not open.
    WinRecord *OpenIconEditor(char letter)
    {
        std::string icon = "[\n";
        for (int r = 0; r < 16; ++r)
            icon += std::string(16, letter) + "\n";
        icon += "]\n";
        host.files["/work/icon.men"] = icon;
        Type("BITMAPEDIT icon.men");
        WinRecord *w = WIN_FindByTag(BMPEDIT_TAG);
        if (w == nullptr)
            return nullptr;
        WIN_Current = w;
        BMPEDIT_Draw(w);
        return w;
    }

    std::string prolog_;
};

} // namespace printtest
