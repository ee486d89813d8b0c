// The message line: claiming, information against errors, literal texts,
// the last-error capture and the beep for repeated syntax errors.
#include "tests/interp/interp_fixture.h"

#include <string>

using namespace interptest;

// Checks which message may replace which on the message line and what an error leaves behind:
// type, level, captured key, beep and help topic. The tests either set g_cbf fields such as
// source, silent and execFlag by hand, or run whole lines with Type and Guide, and then read the
// message state. Aborts raised directly go through CBF_CallWithErrorTrap, which returns 0 when the
// call unwinds.
TEST_F(InterpTest, InformationDoesNotReplaceAnErrorButANoticeDoes)
{
    CBF_SetTypedText("", -1);
    // Information is shown for typed lines only, so with another source the error would stay for
    // the wrong reason.
    g_cbf.source = CBF_SRC_TYPED;
    MSG_ShowError("#tst_err");
    MSG_Info("info");
    EXPECT_STREQ(MSG_Text(), "#tst_err");
    MSG_Notice("notice");
    EXPECT_STREQ(MSG_Text(), "notice");
    EXPECT_EQ(MSG_Type(), MSG_TYPE_NOTICE);
    // Stays set although the notice has replaced the error's text.
    EXPECT_TRUE(MSG_Line.errorShown);
}

TEST_F(InterpTest, InfoIsQuietForLinesThatWereNotTypedAndUnderSilent)
{
    g_cbf.source = CBF_SRC_TEXT;
    MSG_Info("from a script");
    EXPECT_STREQ(MSG_Text(), "");
    g_cbf.source = CBF_SRC_TYPED;
    // Silent holds back the status even though the source is typed again; only the "always" form
    // gets through.
    g_cbf.silent = true;
    MSG_Status("status");
    EXPECT_STREQ(MSG_Text(), "");
    MSG_StatusAlways("always");
    EXPECT_STREQ(MSG_Text(), "always");
    g_cbf.silent = false;
    MSG_InfoOnOff("FLAG", true);
    EXPECT_STREQ(MSG_Text(), "FLAG is ON");
}

TEST_F(InterpTest, PlainTextAbortIsShownLiterally)
{
    // Text without a leading mark gets "!!" in front, while "!#literal" below is shown unchanged.
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { ERR_Abort("disk on fire"); }, 0), 0);
    EXPECT_STREQ(MSG_Text(), "!!disk on fire");
    EXPECT_EQ(MSG_Line.level, 2);
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { ERR_Abort("!#literal"); }, 0), 0);
    EXPECT_STREQ(MSG_Text(), "!#literal");
    // Without this the previous text could remain and hide that the key shows nothing.
    MSG_Clear();
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { ERR_Abort("#errorinvisible"); }, 0), 0);
    EXPECT_STREQ(MSG_Text(), "");
}

TEST_F(InterpTest, LongLiteralIsCutToTheLine)
{
    std::string text(5000, 'x');
    MSG_ShowError(text.c_str());
    // The limit includes the "!!" prefix and leaves one byte for the terminator.
    EXPECT_EQ(std::string(MSG_Text()).size(), MSG_KEY_SIZE - 1);
    EXPECT_EQ(std::string(MSG_Text()).substr(0, 3), "!!x");
    MSG_WarningF("%s", text.c_str());
    EXPECT_EQ(MSG_Type(), MSG_TYPE_WARNING);
    EXPECT_EQ(MSG_Line.level, 1);
}

TEST_F(InterpTest, ErrorsOfExecutedLinesAreCapturedForErrorReset)
{
    Type("NOSUCH");
    EXPECT_TRUE(MSG_Line.captured);
    EXPECT_STREQ(MSG_Line.capture, "##cbf_invcomm");
    // Cleared by hand so that a later capture can be told from this one.
    MSG_Line.captured = false;
    Type("ABORT");
    EXPECT_STREQ(MSG_Line.capture, "#tst_abort");
    // A warning is not captured.
    MSG_Line.captured = false;
    g_cbf.execFlag = CBF_EXEC_LINE;
    MSG_ShowWarning("#tst_warn");
    g_cbf.execFlag = CBF_EXEC_PARSE;
    EXPECT_FALSE(MSG_Line.captured);
}

TEST_F(InterpTest, RepeatedSyntaxErrorWhileTypingBeepsOnce)
{
    // The counter runs on, so only differences from this value count.
    uint32_t beeps = WIN_ErrorBeepCount();
    Guide("NOSUCH");
    Guide("NOSUCH ");
    EXPECT_STREQ(MSG_Text(), "##cbf_invcomm");
    EXPECT_EQ(ErrorColumn(), 0);
    uint32_t first = WIN_ErrorBeepCount();
    EXPECT_GT(first, beeps);
    Guide("NOSUCH ");
    EXPECT_EQ(WIN_ErrorBeepCount(), first) << "same key, same line: no second beep";
    Guide("NOSUCH x");
    EXPECT_GT(WIN_ErrorBeepCount(), first);
}

TEST_F(InterpTest, ReportFunctionsDoNotUnwind)
{
    EXPECT_TRUE(ERR_ReportHostF("SOCKET", "code %d", 5));
    EXPECT_STREQ(MSG_Text(), "!!Host: SOCKET: code 5");
    CBF_ReportMessage("#tst_report");
    EXPECT_STREQ(CBF_LastErrorKey(), "#tst_report");
    EXPECT_EQ(MSG_Line.level, 2);
    // The argument is a mask of types: an error does not match the information bit and stays.
    MSG_ClearIf(MSG_TYPE_INFO);
    EXPECT_STREQ(MSG_Text(), "#tst_report");
    MSG_ClearIf(MSG_TYPE_ERROR | MSG_TYPE_PARSER);
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(MSG_Type(), 0u);
}

TEST_F(InterpTest, FatalTextKeepsItsTextAndGetsTheFatalHelpTopic)
{
    ERR_ShowFatal("FATAL ERROR: out of memory");
    EXPECT_STREQ(MSG_Text(), "FATAL ERROR: out of memory");
    EXPECT_STREQ(MSG_Line.helpTopic, "@(=)_win_fatalerror");
    // A cell holds the character and its attribute bits in one value.
    EXPECT_EQ(MSG_Line.cells[0], uint32_t('F') | MSG_ATTR_ERROR);
}
