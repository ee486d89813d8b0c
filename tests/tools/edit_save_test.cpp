// Saving edit buffers: line ends and the final line end come back as they
// were read, and a save that fails anywhere leaves the file whole, the
// buffer edited and no new file behind.
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "tests/fakehost/fake_host.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EditSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        EDIT_FreeAllBuffers();
    }
    void TearDown() override { EDIT_FreeAllBuffers(); }
    bool AnyNewFileLeft() const
    {
        for (const auto &[path, content] : host.files)
            if (path.find(".$$$") != std::string::npos)
                return true;
        return false;
    }
    fakehost::FakeHost host;
};

std::string Long(const std::string &head)
{
    // Unedited, the first two lines fill the first piece exactly.
    return head + "a\r\n" + std::string(1048571, 'q') + "\r\n" + std::string(1048575, 'r') + "\r\n" +
           std::string(3000000, 's') + "\r\nend";
}

// A file read, edited in the built-in editor, the edit undone and saved is
// the file byte for byte; an edit that stays changes only what it changed.
TEST_F(EditSave, LineEndsComeBackAsRead)
{
    const struct {
        const char *name;
        std::string file;
        std::string edited; // after typing "x" at the start
    } cases[] = {
        {"LF", "a\nb\n", "xa\nb\n"},
        {"CR LF", "a\r\nb\r\n", "xa\r\nb\r\n"},
        {"CR LF, no final line end", "a\r\nb", "xa\r\nb"},
        {"mixed line ends", "a\r\nb\nc\r\n", "xa\r\nb\nc\r\n"},
        {"no final line end", "a\nb", "xa\nb"},
        {"empty", "", "x"},
        {"only a line end", "\n", "x\n"},
        {"zero bytes", std::string("a\0b\n", 4), std::string("xa\0b\n", 5)},
        // A CR not before a LF stays where it is, in the text and the file.
        {"lone CRs", "a\rb\r\n\r\r\nc\r", "xa\rb\r\n\r\r\nc\r"},
        // The CR LF form goes out in pieces of 1048576 bytes: lines that
        // fill one exactly (one past once edited), one of several pieces.
        {"CR LF over the write pieces", Long(""), Long("x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
        EDIT_FreeAllBuffers();
        host.files["/work/t.txt"] = c.file;
        EditBuffer *b = EDIT_LoadTextFile("/work/t.txt");
        b->readOnly = 0; // the fake host grants no access request
        for (bool undo : {true, false}) {
            EditorState ed;
            EDIT_BuildLines(&ed, b->text, size_t(b->length));
            EDIT_EditKey(&ed, 256 + 'x');
            if (undo)
                EDIT_Undo(&ed);
            EDIT_CommitLineList(b, &ed);
            ASSERT_EQ(EDIT_SaveBuffer(b), 1);
            EXPECT_EQ(host.files["/work/t.txt"], undo ? c.file : c.edited);
            EXPECT_EQ(b->state & EB_EDITED, 0u);
        }
        } catch (const ErrUnwind &e) {
            ADD_FAILURE() << e.key;
        }
        EXPECT_FALSE(AnyNewFileLeft());
    }
}

// Every file request of a save fails in turn, each at every position: either
// the save went through (the fault hit a request it does not depend on) or
// the old file is whole, the buffer still edited; never a new file left.
TEST_F(EditSave, AFaultAnywhereLeavesTheFileWhole)
{
    const std::string old = "old line 1\r\nold line 2\r\n";
    const std::string text(200000, 'n'); // several writes
    const bool backupSetting = SETUP_BakFile;
    int saves = 0, failures = 0;
    for (bool backups : {false, true}) {
        for (uint8_t code = 1; code < 64; ++code) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::to_string(code) + " #" + std::to_string(nth) + (backups ? " backups" : ""));
                EDIT_FreeAllBuffers();
                host.files.clear();
                host.files["/work/s.txt"] = old;
                EditBuffer *b = EDIT_LoadTextFile("/work/s.txt");
                b->readOnly = 0;
                EDIT_SetBufferBytes(b, text.data(), text.size());
                host.fileFault = {.code = code, .nth = nth};
                int saved = -1;
                MSG_Clear();
                SETUP_BakFile = backups;
                try {
                    saved = EDIT_SaveBuffer(b);
                } catch (const ErrUnwind &) {
                    saved = 0;
                }
                const bool reached = host.fileFault.seen >= nth;
                host.fileFault = {};
                ++(saved == 1 ? saves : failures);
                if (saved == 1) {
                    EXPECT_EQ(host.files["/work/s.txt"], text);
                    if (backups) {
                        EXPECT_EQ(host.files["/work/s.bak"], old);
                    }
                    EXPECT_EQ(b->state & EB_EDITED, 0u);
                    EXPECT_STREQ(MSG_Text(), "file /work/s.txt saved.");
                } else {
                    EXPECT_EQ(host.files["/work/s.txt"], old);
                    EXPECT_NE(b->state & EB_EDITED, 0u);
                    EXPECT_EQ(std::string(MSG_Text()).find("saved"), std::string::npos);
                }
                EXPECT_FALSE(AnyNewFileLeft());
                if (!reached)
                    break;
            }
        }
    }
    SETUP_BakFile = backupSetting;
    // Both outcomes were met: the faults hit the save, and unfaulted runs saved.
    EXPECT_GT(saves, 0);
    EXPECT_GT(failures, 0);
}

TEST_F(EditSave, ReadOnlyAndNamelessBuffers)
{
    host.files["/work/r.txt"] = "keep\n";
    EditBuffer *b = EDIT_LoadTextFile("/work/r.txt");
    EDIT_SetBufferText(b, "changed\n");
    b->readOnly = 1;
    std::string key;
    try {
        EDIT_SaveBuffer(b);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#edit_readonly");
    EXPECT_EQ(host.files["/work/r.txt"], "keep\n");
    EditBuffer *pseudo = EDIT_OpenBuffer("(block.cmm");
    EXPECT_EQ(EDIT_SaveBuffer(pseudo), 0);
}

// Names on command lines are always quoted; a name the command reader could
// not give back whole is refused.
TEST(EditQuote, FileNames)
{
    const struct {
        const char *name;
        const char *quoted; // null: refused
    } cases[] = {
        {"/w/a.cmm", "\"/w/a.cmm\""},
        {"/w/with blank.cmm", "\"/w/with blank.cmm\""},
        {"/w/$x;y.cmm", "\"/w/$x;y.cmm\""},
        {"/w/q\"uote.cmm", nullptr},
        {"/w/tab\there", nullptr},
        {"/w/line\nend", nullptr},
        {"/w/del\x7f", nullptr},
    };
    for (const auto &c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(EDIT_QuoteFileName(c.name, out), c.quoted != nullptr) << c.name;
        EXPECT_EQ(out, c.quoted != nullptr ? c.quoted : "untouched") << c.name;
    }
}

} // namespace
