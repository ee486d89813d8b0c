// A file dropped on the EDIT.List window opens in the editor; a name the
// command line could not carry whole opens nothing.
#include "tests/tools/edit_fixture.h"

#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class EditListDropTest : public EditorTest {
protected:
    void TearDown() override
    {
        WIN_DropText[0] = '\0';
        EditorTest::TearDown();
    }
    static bool Loaded(const std::string &path)
    {
        for (int i = 0; i < EDIT_BUFFERS; ++i)
            if (EDIT_Buffer(i)->name == path)
                return true;
        return false;
    }
};

TEST_F(EditListDropTest, ADroppedFileOpensInTheEditor)
{
    File("d e.txt") = "dropped\n";
    File("plain.txt") = "x\n";
    File("q\"uote.txt") = "q\n";
    const struct {
        const char *dropped;
        bool opens;
    } cases[] = {
        {"/work/plain.txt", true},
        {"/work/d e.txt", true},       // a blank stays inside the one argument
        {"/work/q\"uote.txt", false},  // a quote could not be read back
        {"/work/tab\there.txt", false}, // nor a control character
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dropped);
        ASSERT_EQ(Run("EDIT.List"), "");
        WinRecord *list = WIN_Current;
        ASSERT_NE(list, nullptr);
        ASSERT_STREQ(list->helpKey, "@(=):edit.l");
        const int before = EditorCount();
        std::strcpy(WIN_DropText, c.dropped);
        WIN_Current = list;
        EXPECT_EQ(list->cb.event(list, 118), 1);
        EXPECT_EQ(EditorCount(), before + (c.opens ? 1 : 0));
        if (c.dropped[0] != '\0') {
            EXPECT_EQ(Loaded(c.dropped), c.opens);
        }
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
    }
}

} // namespace
