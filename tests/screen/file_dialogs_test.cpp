// The host's file dialogs, folder browser and message boxes with real
// widgets: a timer acts on each dialog as a user would (picks a filter,
// types a name, accepts or cancels), and the answer the core gets is read
// back from the posted events.
#include "tests/screen/screen_fixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>

namespace screentest {
namespace {

using screenqt::frame;

// Acts on the modal dialogs as they come up, one step per dialog shown; a
// dialog beyond the steps is cancelled and counted, so that a wrong path
// fails instead of hanging.
class DialogScript {
public:
    using Step = std::function<void(QDialog *)>;
    // A script has to exist before the call that opens the dialog: that call does not return until
    // the dialog closes, and the timer, running in the dialog's own event loop, is what gets to
    // act on it.
    explicit DialogScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(5);
    }
    int extra = 0;
    size_t Done() const { return next_; }

private:
    // The timer ticks every 5 ms, far more often than dialogs change, so a dialog already acted on
    // is left alone while it is visible. Once it is hidden the next visible modal dialog takes the
    // next step, even if it is the same object shown again.
    void Tick()
    {
        if (acting_ && acting_->isVisible())
            return;
        acting_ = nullptr;
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        acting_ = dialog;
        if (next_ < steps_.size()) {
            // next_ moves on before the step runs, so a step that leads to another dialog cannot
            // be run a second time for it.
            steps_[next_++](dialog);
        } else {
            ++extra;
            dialog->reject();
        }
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
    // Becomes null by itself when the dialog is deleted, so Tick() can test it after the code that
    // showed the dialog has destroyed it.
    QPointer<QDialog> acting_;
    QTimer timer_;
};

// A file dialog step: picks the filter whose label starts with `filter`
// (none: the first stays), types the name, accepts or cancels.
DialogScript::Step FileStep(std::string filter, std::string name, bool accept, QStringList *filtersSeen = nullptr,
                            QString *acceptLabel = nullptr)
{
    // The lambda copies the filter and the name but holds filtersSeen and acceptLabel as plain
    // pointers, so their targets must outlive the script.
    return [=](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        ASSERT_NE(dialog, nullptr) << "a file dialog";
        if (filtersSeen)
            *filtersSeen = dialog->nameFilters();
        if (acceptLabel)
            *acceptLabel = dialog->labelText(QFileDialog::Accept);
        // The dialog's name filters are the host's label followed by the pattern, hence the
        // comparison by prefix: "Extension" picks "Extension (*.txt) (*.txt)".
        for (const QString &f : dialog->nameFilters())
            if (!filter.empty() && f.startsWith(QString::fromStdString(filter)))
                dialog->selectNameFilter(f);
        if (!name.empty())
            if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
                edit->setText(QString::fromStdString(name));
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so it
        // still reaches the file dialog's version.
        if (accept)
            d->accept(); // through the base: the file dialog checks the name
        else
            dialog->reject();
    };
}

// Clicks the button as a user would, after copying the text, because the click closes the box. The
// box must offer the given button, as button() returns null for one it does not have.
DialogScript::Step BoxStep(QMessageBox::StandardButton button, QString *text = nullptr)
{
    return [=](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        ASSERT_NE(box, nullptr) << "a message box";
        if (text)
            *text = box->text();
        box->button(button)->click();
    };
}

class FileDialogsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The hooks are set after the base SetUp, so these values are the ones in force when a
        // test body starts.
        SCREEN_BoxHook = screenqt::ShowBox; // real boxes
        SCREEN_ChooserHook = nullptr;
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path()).toStdString();
        // The cases count on exactly these two files: "there.txt" and "script.cmm" can be opened
        // without a question, while names such as "new.cmm" and "missing.cmm" must stay absent.
        std::ofstream(root + "/there.txt") << "x";
        std::ofstream(root + "/script.cmm") << "x";
        QDir(dir.path()).mkdir("sub.d");
    }
    // Sends op 22 and runs it as the message loop would; the answer posted:
    // {kind, text}, kind -1 when none.
    std::pair<int, std::string> Run(int kind, const std::string &title, const std::string &path,
                                    const std::string &defaultExtension, const std::string &extension)
    {
        // The texts go out as title, path, default extension, extension. The last two stand the
        // other way round in SCREEN_FileDialogFilters, so take care when moving arguments between
        // the two.
        Send(Ops().B(22).B(uint8_t(kind)).T(title).T(path).T(defaultExtension).T(extension));
        // Cleared after the send, so that what is read below was posted while the dialog ran.
        posted.clear();
        SCREEN_RunPendingWork();
        std::vector<std::vector<uint16_t>> answers = Posted(SCREEN_EV_MODAL_RESULT);
        // No answer and more than one are both reported as kind -1, which no case expects, so a
        // duplicate answer fails as well.
        if (answers.size() != 1)
            return {-1, ""};
        // Word 1 holds the kind in its high byte and the text length in its low byte; the text
        // starts at word 3, two characters to a word, low byte first. The box answer 2 of kind 3
        // has 0x0301 in word 1 and 2 in word 3. With an odd length the second size check keeps the
        // filler byte out of the text.
        const std::vector<uint16_t> &r = answers[0];
        size_t n = r[1] & 0xFF;
        std::string text;
        for (size_t i = 3; i < r.size() && text.size() < n; ++i) {
            text.push_back(char(r[i] & 0xFF));
            if (text.size() < n)
                text.push_back(char(r[i] >> 8));
        }
        return {r[1] >> 8, text};
    }
    QTemporaryDir dir;
    std::string root;
};

TEST_F(FileDialogsTest, EachKindAnswersTheChosenPathOrEmptyOnCancel)
{
    struct Case {
        const char *what;
        int kind;
        std::string path, defaultExtension, extension;
        std::vector<DialogScript::Step> steps;
        std::string answer; // "" cancelled
    };
    std::string r;
    // The cases share one directory, and two of them in a row type "new.cmm" and expect the
    // question about a missing file. The second works because answering Yes returns the path
    // without creating the file.
    Case cases[] = {
        {"open an existing file", 1, "/*.cmm", "cmm", "cmm", {FileStep("All files", "there.txt", true)},
         "/there.txt"},
        {"open cancelled", 1, "/*.cmm", "cmm", "cmm", {FileStep("", "script.cmm", false)}, ""},
        {"save with the extension filter", 2, "/log", "txt", "txt", {FileStep("Extension", "log", true)},
         "/log.txt"},
        {"save with all files: as typed", 2, "/log", "txt", "txt", {FileStep("All files", "log", true)}, "/log"},
        {"save keeps a typed extension", 2, "/log", "txt", "txt", {FileStep("Default", "log.old", true)},
         "/log.old"},
        {"save cancelled", 2, "/log", "txt", "txt", {FileStep("Extension", "log", false)}, ""},
        {"open-or-create, created", 11, "/*.cmm", "cmm", "cmm",
         {FileStep("", "new.cmm", true), BoxStep(QMessageBox::Yes)}, "/new.cmm"},
        {"open-or-create, No goes back to the dialog", 11, "/*.cmm", "cmm", "cmm",
         {FileStep("", "new.cmm", true), BoxStep(QMessageBox::No), FileStep("", "script.cmm", true)},
         "/script.cmm"},
        {"open-or-create of an existing file asks nothing", 11, "/*.cmm", "cmm", "cmm",
         {FileStep("", "script.cmm", true)}, "/script.cmm"},
        {"browse takes a missing file", 18, "/*.cmm", "cmm", "cmm", {FileStep("", "missing.cmm", true)},
         "/missing.cmm"},
        {"browse cancelled", 18, "/*.cmm", "cmm", "cmm", {FileStep("", "", false)}, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the steps are moved into the script, which leaves the vector in the case
        // without a dependable size.
        size_t steps = c.steps.size();
        DialogScript script(std::move(c.steps));
        std::pair<int, std::string> answer = Run(c.kind, "Pick", root + c.path, c.defaultExtension, c.extension);
        EXPECT_EQ(script.Done(), steps);
        EXPECT_EQ(script.extra, 0);
        EXPECT_EQ(answer.first, c.kind);
        // A cancelled dialog is expected to answer an empty text, not the bare directory, so root
        // is added to real answers alone.
        EXPECT_EQ(answer.second, c.answer.empty() ? "" : root + c.answer);
    }
}

TEST_F(FileDialogsTest, TheDialogOffersTheRequestsFiltersAndBrowseReadsOk)
{
    QStringList filters;
    QString acceptLabel;
    DialogScript script({FileStep("", "", false, &filters, &acceptLabel)});
    Run(18, "Pick", root + "/*.cmm", "men", "cmm");
    // Each entry is the label with the pattern added in parentheses, and Qt takes the patterns
    // from the last pair. "All files (*.*) (*)" therefore filters by "*", which also shows names
    // without a dot.
    EXPECT_EQ(filters, QStringList({"Current (*.cmm) (*.cmm)", "Extension (*.cmm) (*.cmm)", "Default (*.men) (*.men)",
                                    "All files (*.*) (*)"}));
    EXPECT_EQ(acceptLabel, "OK");
}

TEST_F(FileDialogsTest, TheFolderBrowserShowsTheSelectedPathAndAnswersIt)
{
    QString shownFirst, shownAfter;
    DialogScript script({[&](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        ASSERT_NE(dialog, nullptr);
        auto *status = dialog->findChild<QLabel *>("KV7FOLDERSTATUS");
        ASSERT_NE(status, nullptr);
        // Read before anything is selected, so it proves that the label is filled when the dialog
        // opens and not just on a later change.
        shownFirst = status->text();
        dialog->selectFile(dir.path() + "/sub.d");
        Pump();
        shownAfter = status->text();
        d->accept();
    }});
    std::pair<int, std::string> answer = Run(8, "Folder", root + "/", "", "");
    // Paths are compared in canonical form, because the temporary directory may be reached through
    // a symbolic link and the request ends in a slash.
    EXPECT_EQ(QDir(shownFirst).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(QDir(shownAfter).canonicalPath(), QDir(dir.path() + "/sub.d").canonicalPath());
    EXPECT_EQ(answer.first, 8);
    EXPECT_EQ(QDir(QFile::decodeName(answer.second.c_str())).canonicalPath(),
              QDir(dir.path() + "/sub.d").canonicalPath());

    DialogScript cancel({FileStep("", "", false)});
    answer = Run(8, "Folder", root + "/", "", "");
    // Cancelling still posts an answer, with the kind and an empty text; kind -1 here would mean
    // that the core got none.
    EXPECT_EQ(answer, std::make_pair(8, std::string()));
}

// Op 58 names the window that owns the boxes: they centre on it; 0 gives
// the frame back.
TEST_F(FileDialogsTest, BoxesCentreOnTheWindowOp58Names)
{
    // The two windows are placed far apart, with centres near (470, 330) and (1150, 600), so a box
    // centred on the wrong one misses by hundreds of pixels.
    frame.window->setGeometry(20, 30, 900, 600);
    QWidget owner;
    owner.setGeometry(1000, 500, 300, 200);
    owner.show();
    Pump();
    uint32_t value = uint32_t(owner.winId());
    ASSERT_NE(value, 0u);

    struct Case {
        uint32_t owner;
        QWidget *centre;
    } cases[] = {{value, &owner}, {0, frame.window}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owner);
        // The window id travels as two words, low half first: 0x00012345 goes out as 0x2345,
        // 0x0001. The second case sends 0 after a real owner, which checks that the frame takes
        // over again.
        Send(Ops().B(58).W(uint16_t(c.owner)).W(uint16_t(c.owner >> 16)));
        EXPECT_EQ(SCREEN_BoxOwner, c.owner);
        QPoint boxCentre;
        QString text;
        DialogScript script({[&](QDialog *d) {
            boxCentre = d->frameGeometry().center();
            BoxStep(QMessageBox::Ok, &text)(d);
        }});
        // For a box the first text is the message and the second the window caption, unlike a file
        // dialog, where the second is the path.
        std::pair<int, std::string> answer = Run(7, "Unit not responding", "Script", "", "");
        EXPECT_EQ(text, "Unit not responding");
        EXPECT_EQ(answer.first, 7);
        QPoint expected = c.centre->frameGeometry().center();
        // Halving odd sizes can shift a centre by a pixel on each axis, hence the tolerance of 2
        // in all.
        EXPECT_LE((boxCentre - expected).manhattanLength(), 2) << boxCentre.x() << "," << boxCentre.y();
    }
}

TEST_F(FileDialogsTest, ABoxShowsTheScriptsCaptionAndButtons)
{
    // The answer is a single character whose code names the button: Cancel 1, No 2 and Yes 3 for
    // the questions, OK 1 for kind 7. The codes do not depend on how many buttons are shown: Yes
    // is 3 in kind 6 too, which has no Cancel.
    struct Case {
        int kind;
        QMessageBox::StandardButton click;
        std::vector<std::string> buttons;
        int answer;
    } cases[] = {
        {3, QMessageBox::No, {"Cancel", "No", "Yes"}, 2},
        {3, QMessageBox::Cancel, {"Cancel", "No", "Yes"}, 1},
        {6, QMessageBox::Yes, {"No", "Yes"}, 3},
        {7, QMessageBox::Ok, {"OK"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> buttons;
        QString title;
        DialogScript script({[&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            for (QAbstractButton *b : box->buttons())
                buttons.push_back(b->text().remove('&').toStdString());
            BoxStep(c.click)(d);
        }});
        std::pair<int, std::string> answer = Run(c.kind, "Go on?", "My Script", "", "");
        // The order of buttons in a box depends on the platform's style, so both lists are
        // compared sorted; the '&' of the shortcuts was taken out above.
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(title, "My Script");
        EXPECT_EQ(answer.first, c.kind);
        EXPECT_EQ(answer.second, std::string(1, char(c.answer)));
    }
}

// A question whose fourth text names a help topic offers Help beside its
// buttons; Help answers 4.
TEST_F(FileDialogsTest, AQuestionWithATopicOffersHelp)
{
    struct Case {
        int kind;
        std::vector<std::string> buttons;
    } cases[] = {
        {3, {"Cancel", "Help", "No", "Yes"}},
        {6, {"Help", "No", "Yes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> buttons;
        DialogScript script({[&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton *b : box->buttons())
                buttons.push_back(b->text().remove('&').toStdString());
            BoxStep(QMessageBox::Help)(d);
        }});
        // The topic goes in as Run's last argument, which is the fourth text sent; for a file
        // dialog the same place holds the extension.
        std::pair<int, std::string> answer = Run(c.kind, "Save?", "Editor", "", "@(=)_EDIT_ABORT");
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(answer.first, c.kind);
        EXPECT_EQ(answer.second, std::string(1, char(4)));
    }
}

} // namespace
} // namespace screentest
