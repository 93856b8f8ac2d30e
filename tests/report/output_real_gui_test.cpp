// The real program on a private X server: a report shown by "Print/Save",
// characters typed into the Output window through the X server (a no-break
// space, U+2028 and a character outside the BMP among them, none of them on
// the keyboard), and "Save" through the real save dialog: the file holds the
// report and exactly what was typed, its lines ending in carriage returns.
#include "tests/support/main_window_screen.h"
#include "tests/support/real_desktop.h"
#include "tests/support/real_desktop_fixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <functional>
#include <vector>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quorvel::test;

// The height of what a window shows above its content (the menu bar).
int menuHeight(Display* d, unsigned long window, int contentHeight)
{
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    return a.height - contentHeight;
}

// Types characters that the keyboard may not have: spare key codes are
// given their keysyms, one each, as a typing tool does. The program reads
// the map when it handles a key, so the codes keep their keysyms until the
// test has seen the text arrive; putSpareKeysBack() then clears them.
std::vector<KeyCode> typeCharacters(Display* d, const std::u32string& text)
{
    int min = 0, max = 0, perCode = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &perCode);
    std::vector<KeyCode> spare;
    for (int code = max; code >= min && spare.size() < text.size(); --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - min) * perCode + i] == NoSymbol;
        if (empty)
            spare.push_back(KeyCode(code));
    }
    XFree(map);
    EXPECT_EQ(spare.size(), text.size()) << "not enough spare key codes";
    for (size_t i = 0; i < spare.size(); ++i) {
        const char32_t c = text[i];
        KeySym syms[2] = {c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c), 0};
        syms[1] = syms[0];
        XChangeKeyboardMapping(d, spare[i], 2, syms, 1);
    }
    for (const KeyCode code : spare) {
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    XSync(d, False);
    return spare;
}

void putSpareKeysBack(Display* d, const std::vector<KeyCode>& codes)
{
    for (const KeyCode code : codes) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(d, code, 2, none, 1);
    }
    XSync(d, False);
}

using OutputWindowOnX = RealDesktopTest;

TEST_F(OutputWindowOnX, TypedCharactersAreSavedAsTyped)
{
    Display* d = display();
    const QDir home(configHome());
    ASSERT_TRUE(writeDefaultPrefs(home.path()));
    m_program = std::make_unique<RealProgram>(m_server, home.path());
    RealProgram& program = *m_program;
    program.environment().insert(QStringLiteral("HOME"), home.path());
    QString why;
    ASSERT_TRUE(program.start(&why)) << why.toStdString();

    const unsigned long main = program.expectWindow(QString::fromLatin1(kMainWindowTitle), 20'000);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(clickInContent(d, main, kPrintSaveButton, 10'000)) << "the main window does not show";
    const unsigned long output = program.expectWindow(QStringLiteral("Output"), 10'000);
    ASSERT_NE(output, 0u);
    const int top = menuHeight(d, output, 480);

    // Into the field, at the end of the report.
    focusWindow(d, output);
    clickAt(d, output, 275, 240 + top);
    tapKey(d, QStringLiteral("ctrl+End"));
    const std::u32string typed = U"a\u00A0b\u2028c\U0001F600";
    const std::vector<KeyCode> spare = typeCharacters(d, typed);
    tapKey(d, QStringLiteral("Return"));
    tapKey(d, QStringLiteral("z"));

    // "Save" at 562, 46; the dialog offers "Untitled.txt" in the home folder.
    clickAt(d, output, 562 + 34, 46 + 10 + top);
    const unsigned long dialog = program.expectWindow(QStringLiteral("Save"), 10'000);
    ASSERT_NE(dialog, 0u);
    focusWindow(d, dialog);
    tapKey(d, QStringLiteral("Return"));
    // Written whole to a file of its own and then renamed: there, it is whole.
    const QString saved = home.filePath(QStringLiteral("Untitled.txt"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(saved); }, 10'000)) << "the report was not saved";
    putSpareKeysBack(d, spare);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    EXPECT_TRUE(bytes.startsWith(QByteArray(34, '_') + "\r\rAdaptive P.E.S.T.\r")) << bytes.left(80).toStdString();
    EXPECT_TRUE(bytes.endsWith(QString::fromStdU32String(typed).toUtf8() + "\rz")) << bytes.right(40).toHex().toStdString();
    EXPECT_FALSE(bytes.contains('\n')) << "every line ends in a carriage return alone";

    focusWindow(d, main);
    tapKey(d, QStringLiteral("ctrl+q"));
    int code = 0;
    EXPECT_TRUE(program.waitForExit(10'000, &code));
    EXPECT_EQ(code, 0);
}

} // namespace
