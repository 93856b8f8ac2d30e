// The real program's modal windows under real window managers (Openbox,
// IceWM, xfwm4 and Metacity without compositors, each on a private Xvfb):
// every modal window the program opens reaches the screen, as the window
// manager reports it (viewable, and in its _NET_CLIENT_LIST), every time:
// the Preferences window at a first start with no settings, the Preferences
// window from the "Prefs" button, the key-capture window from the
// Preferences window's key buttons. A window manager that handles a window's
// withdrawal after its new map leaves it withdrawn: a modal window nobody
// sees, and a program that answers nothing. The fault shows at some
// repetitions only, so each is repeated and the counts are the verdict.
//
// Each dialog (the Preferences, "Select a key", a message) is transient for
// the window it belongs to, a modal dialog, and opens over it. A window
// without a close box asks the window manager for none (none of the
// program's windows has one; a framework window with one keeps it), every
// window opens wholly on the screen, frame included, and one that the
// window manager (or a bare server) places partly off it is moved onto it.

#include "tests/support/main_window_screen.h"
#include "tests/support/real_desktop.h"
#include "tests/support/real_desktop_fixture.h"

#include "tests/prefs/default_prefs.h"

#include "framework/window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

using namespace quorvel::test;

const QString kMainTitle = QString::fromLatin1(kMainWindowTitle);
const QString kPrefsTitle = QStringLiteral("Preferences");
const QString kKeyTitle = QStringLiteral("Select a key");

// Window coordinates of the Preferences window's controls, from their layout
// places: the success key's "Click here to select a key" (228 x 22 at
// (289, 43)) and "Cancel" (69 x 20 at (383, 341)).
const QPoint kPickSuccessKey(289 + 114, 43 + 11);
const QPoint kPrefsCancel(383 + 34, 341 + 10);
// A message box's title: the application's name.
const QString kMessageTitle = QStringLiteral("Quorvel");
// Default settings but both "OR use all other keys" flags set (fields 10
// and 11), which the Preferences window cannot show.
const QByteArray kBothFlagsPrefs =
    "PESTPREFS\t50\t7\t.45\t0\t100\t100\t121\t110\t1\t1\t20\t80\t7\t.45\t0\tENDOFFILE";

// A window manager frames and maps a window within milliseconds of the
// program's map request; a window that exists, named, and is still not on
// screen after this never will be. A key closes the key-capture window
// as quickly.
#ifdef QUORVEL_SANITIZED
constexpr int kShowMs = 8000;
constexpr int kKeyMs = 3000;
#else
constexpr int kShowMs = 3000;
constexpr int kKeyMs = 1000;
#endif

// Repetitions. Measured where a window on screen was withdrawn and mapped
// again to become modal: IceWM lost it at about half of the first starts and
// presses, Openbox at one to three in a hundred (three of eight first starts
// once under the sanitizers), xfwm4 and Metacity never. A first start or a
// press costs about a tenth of a second here, a loss the wait above.
struct Case {
    WindowManager wm;
    int firstStarts;
    int presses;  // of "Prefs", and of the key button
    // Whether it lists _NET_WM_ACTION_CLOSE for every window, whatever the
    // window asks: Openbox lets no Motif hint take its close button away;
    // xfwm4 draws none but lists the action all the same. IceWM and
    // Metacity list it only where the window's hints allow closing.
    bool offersCloseAnyway;
};
#ifdef QUORVEL_SANITIZED
const Case kCases[] = {
    {WindowManager::Openbox, 16, 15, true},
    {WindowManager::IceWM, 6, 8, false},
    {WindowManager::Xfwm4, 2, 4, true},
    {WindowManager::Metacity, 2, 4, false},
};
#else
const Case kCases[] = {
    {WindowManager::Openbox, 40, 30, true},
    {WindowManager::IceWM, 10, 15, false},
    {WindowManager::Xfwm4, 3, 6, true},
    {WindowManager::Metacity, 3, 6, false},
};
#endif

// The repetitions at which a window was lost, and how each looked.
struct Tally {
    int tried = 0;
    QStringList lostAt;
    QStringList notes;
    // "Preferences shown at 9 of 15 first starts under icewm; lost at 3, ..."
    std::string verdict(const char* window, const char* repetitions, const QString& wm) const
    {
        return QStringLiteral("%1 shown at %2 of %3 %4 under %5; lost at %6\n  %7")
            .arg(QString::fromUtf8(window))
            .arg(tried - lostAt.size())
            .arg(tried)
            .arg(QString::fromUtf8(repetitions), wm, lostAt.join(QStringLiteral(", ")),
                 notes.join(QStringLiteral("\n  ")))
            .toStdString();
    }
};

class ModalWindows : public RealDesktopTest, public ::testing::WithParamInterface<Case> {
protected:
    WindowManager windowManager() const override { return GetParam().wm; }
    QString wmName() const { return windowManagerName(GetParam().wm); }

    bool managed(unsigned long window) const
    {
        const std::vector<unsigned long> all = managedWindows(display());
        return std::find(all.begin(), all.end(), window) != all.end();
    }

    // Waits for the program's window named `title` to exist and then to be
    // on screen as the window manager reports it: viewable and among its
    // clients. Returns it, or 0 with what was seen in *seen.
    unsigned long waitForShown(const QString& title, QString* seen)
    {
        unsigned long window = 0;
        // A viewable one first: an unmapped window of the program's may bear
        // the same name (a message box's title is the application's name).
        const auto made = [&] {
            const std::vector<unsigned long> named = windowsNamed(display(), title);
            const auto viewable = std::find_if(named.rbegin(), named.rend(),
                                               [&](unsigned long w) { return isViewable(display(), w); });
            window = viewable != named.rend() ? *viewable : named.empty() ? 0 : named.back();
            return window != 0;
        };
        if (!waitUntil(made, kWindowTimeoutMs)) {
            *seen = QStringLiteral("no window named \"%1\" was made; standard error:\n%2")
                        .arg(title, QString::fromLocal8Bit(m_program->standardError()));
            return 0;
        }
        if (waitUntil([&] { return made() && isViewable(display(), window) && managed(window); }, kShowMs))
            return window;
        *seen = QStringLiteral("window 0x%1 %2, %3 the window manager's client list, %4 ms after it was made")
                    .arg(window, 0, 16)
                    .arg(isViewable(display(), window) ? QStringLiteral("viewable") : QStringLiteral("not viewable"))
                    .arg(managed(window) ? QStringLiteral("in") : QStringLiteral("not in"))
                    .arg(kShowMs);
        return 0;
    }

    // Waits until no window of that name is left, mapped or not (a closed
    // window is destroyed), so the next one found is a new one.
    bool waitUntilNoneNamed(const QString& title)
    {
        return waitUntil([&] { return windowsNamed(display(), title).empty(); }, kWindowTimeoutMs);
    }

    // A key typed into the key-capture window closes it; when it does not,
    // it is pressed again (*second), so that a series can go on. False when
    // neither press closed it. The same key every time, as an operator who
    // picks the same key again types it: a key whose release the program
    // missed when the window closed on its press must still count.
    bool typeIntoKeyCapture(unsigned long capture, bool* second)
    {
        const auto gone = [&] { return windowsNamed(display(), kKeyTitle).empty(); };
        focusWindow(display(), capture);
        tapKey(display(), QStringLiteral("a"));
        *second = !waitUntil(gone, kKeyMs);
        if (!*second)
            return true;
        tapKey(display(), QStringLiteral("a"));
        return waitUntil(gone, kKeyMs);
    }

    // The main window of a program started with default settings.
    unsigned long restartOnMainWindow()
    {
        m_program.reset();
        return startOnMainWindow(kDefaultPrefs);
    }

    // From the main window, the Preferences window on screen; a lost one
    // costs a fresh program, up to three times. 0 when none showed.
    unsigned long openPreferences(unsigned long* main)
    {
        for (int attempt = 0; attempt < 3 && *main; ++attempt) {
            if (!clickInContent(display(), *main, kPrefsButton, kWindowTimeoutMs))
                return 0;
            QString seen;
            if (const unsigned long prefs = waitForShown(kPrefsTitle, &seen))
                return prefs;
            ADD_FAILURE() << "the Preferences window from \"Prefs\" under " << wmName().toStdString()
                          << " did not show: " << seen.toStdString();
            *main = restartOnMainWindow();
        }
        return 0;
    }
};

TEST_P(ModalWindows, TheFirstStartShowsThePreferencesEveryTime)
{
    Tally tally;
    QStringList unanswered;
    const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    for (int start = 1; start <= GetParam().firstStarts; ++start) {
        ASSERT_TRUE(QDir(configHome() + QStringLiteral("/Quorvel")).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(startProgram(std::nullopt));
        ++tally.tried;
        QString seen;
        const unsigned long prefs = waitForShown(kPrefsTitle, &seen);
        if (!prefs) {
            tally.lostAt << QString::number(start);
            tally.notes << QStringLiteral("start %1: %2").arg(start).arg(seen);
            m_program.reset();
            continue;
        }
        // Answered: Cancel closes it and the main window shows.
        clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
        if (!waitUntilNoneNamed(kPrefsTitle))
            unanswered << QStringLiteral("start %1: Cancel did not close the Preferences window").arg(start);
        else if (!waitForShown(kMainTitle, &seen))
            unanswered << QStringLiteral("start %1: the main window after Cancel: %2").arg(start).arg(seen);
        m_program.reset();
    }
    EXPECT_TRUE(tally.lostAt.isEmpty()) << tally.verdict("Preferences", "first starts", wmName());
    EXPECT_TRUE(unanswered.isEmpty()) << unanswered.join(QLatin1Char('\n')).toStdString();
    std::printf("%s: %d first starts in %.1f s\n", qPrintable(wmName()), tally.tried, clock.elapsed() / 1000.0);
}

TEST_P(ModalWindows, ThePrefsButtonShowsThePreferencesEveryTime)
{
    unsigned long main = startOnMainWindow(kDefaultPrefs);
    ASSERT_NE(main, 0UL);
    Tally tally;
    for (int press = 1; press <= GetParam().presses && main; ++press) {
        ASSERT_TRUE(clickInContent(display(), main, kPrefsButton, kWindowTimeoutMs))
            << "the main window does not show, press " << press;
        ++tally.tried;
        QString seen;
        const unsigned long prefs = waitForShown(kPrefsTitle, &seen);
        if (!prefs) {
            // The program waits in a window nobody sees: a fresh one goes on.
            tally.lostAt << QString::number(press);
            tally.notes << QStringLiteral("press %1: %2").arg(press).arg(seen);
            main = restartOnMainWindow();
            continue;
        }
        clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
        ASSERT_TRUE(waitUntilNoneNamed(kPrefsTitle)) << "Cancel did not close the Preferences window, press " << press;
    }
    EXPECT_EQ(tally.tried, GetParam().presses) << "the program did not come back after a lost window";
    EXPECT_TRUE(tally.lostAt.isEmpty())
        << tally.verdict("Preferences", "presses of \"Prefs\"", wmName());
}

TEST_P(ModalWindows, TheKeyButtonShowsTheKeyCaptureEveryTime)
{
    unsigned long main = startOnMainWindow(kDefaultPrefs);
    ASSERT_NE(main, 0UL);
    unsigned long prefs = openPreferences(&main);
    ASSERT_NE(prefs, 0UL) << "no Preferences window to try the key button in";
    Tally tally;
    QStringList ignoredAt;
    for (int press = 1; press <= GetParam().presses && prefs; ++press) {
        clickAt(display(), prefs, kPickSuccessKey.x(), kPickSuccessKey.y());
        ++tally.tried;
        QString seen;
        const unsigned long capture = waitForShown(kKeyTitle, &seen);
        if (!capture) {
            tally.lostAt << QString::number(press);
            tally.notes << QStringLiteral("press %1: %2").arg(press).arg(seen);
            main = restartOnMainWindow();
            prefs = main ? openPreferences(&main) : 0;
            continue;
        }
        bool second = false;
        ASSERT_TRUE(typeIntoKeyCapture(capture, &second)) << "two presses did not close the key-capture window, press "
                                                          << press;
        if (second)
            ignoredAt << QString::number(press);
    }
    EXPECT_EQ(tally.tried, GetParam().presses) << "no Preferences window came back after a lost window";
    EXPECT_TRUE(tally.lostAt.isEmpty())
        << tally.verdict("Select a key", "presses of \"Click here to select a key\"", wmName());
    EXPECT_TRUE(ignoredAt.isEmpty()) << "a key typed into the key-capture window closed it at "
                                     << tally.tried - tally.lostAt.size() - ignoredAt.size() << " of "
                                     << tally.tried - tally.lostAt.size() << " shown under " << wmName().toStdString()
                                     << "; the key (\"a\" each time) was ignored at "
                                     << ignoredAt.join(QStringLiteral(", ")).toStdString() << " (a second press closed it)";
    if (prefs) {
        clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
        EXPECT_TRUE(waitUntilNoneNamed(kPrefsTitle)) << "Cancel did not close the Preferences window";
    }
}

// What a window asks the window manager for about closing it: the Motif
// hints' functions (MWM_HINTS_FUNCTIONS = 1 in the flags; MWM_FUNC_ALL = 1
// makes the listed functions the ones taken away; MWM_FUNC_CLOSE = 32); no
// functions hint allows every function.
bool asksForClose(const std::vector<long>& mwm)
{
    if (mwm.size() < 2 || !(mwm[0] & 1))
        return true;
    const long functions = mwm[1];
    return (functions & 1) ? !(functions & 32) : (functions & 32) != 0;
}

QString describeMotif(const std::vector<long>& mwm)
{
    if (mwm.size() < 2)
        return QStringLiteral("no _MOTIF_WM_HINTS");
    return QStringLiteral("_MOTIF_WM_HINTS flags 0x%1 functions 0x%2").arg(mwm[0], 0, 16).arg(mwm[1], 0, 16);
}

// The close button a window is offered, as the window manager and the
// window's own hints say, and its frame wholly on the screen.
void checkClosingAndPlace(Display* d, const Case& c, unsigned long window, const char* name, bool closeBox)
{
    const QString wm = windowManagerName(c.wm);
    SCOPED_TRACE(name);
    const std::vector<long> mwm = longProperty(d, window, "_MOTIF_WM_HINTS");
    EXPECT_EQ(asksForClose(mwm), closeBox)
        << name << (closeBox ? " has a close box" : " has no close box") << "; " << describeMotif(mwm).toStdString();
    bool listed = false;
    const QStringList actions = allowedActions(d, window, &listed);
    if (listed && (closeBox || !c.offersCloseAnyway)) {
        EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), closeBox)
            << name << ": " << wm.toStdString() << " allows " << actions.join(QLatin1Char(' ')).toStdString();
    }
    std::vector<long> frame;
    EXPECT_TRUE(waitUntil([&] { return !(frame = frameExtents(d, window)).empty(); }, kShowMs))
        << wm.toStdString() << " set no _NET_FRAME_EXTENTS on " << name;
    if (frame.empty())
        return;
    const QRect screen(0, 0, 1280, 1024);
    QRect outer;
    const auto inside = [&] {
        outer = screenGeometry(d, window).adjusted(-frame[0], -frame[2], frame[1], frame[3]);
        return screen.contains(outer);
    };
    EXPECT_TRUE(waitUntil(inside, 1000))
        << name << " with its frame spans " << outer.x() << "," << outer.y() << " to " << outer.right() << ","
        << outer.bottom() << " (frame left " << frame[0] << ", right " << frame[1] << ", top " << frame[2]
        << ", bottom " << frame[3] << ") on a screen of 1280 x 1024";
}

TEST_P(ModalWindows, NoWindowOfTheProgramOffersClosingAndEachOpensOnTheScreen)
{
    // At a first start: the Preferences window, and the key capture over it.
    unsigned long prefs = 0;
    QString seen;
    for (int attempt = 0; attempt < 3 && !prefs; ++attempt) {
        ASSERT_TRUE(QDir(configHome() + QStringLiteral("/Quorvel")).removeRecursively());
        m_program.reset();
        ASSERT_NO_FATAL_FAILURE(startProgram(std::nullopt));
        prefs = waitForShown(kPrefsTitle, &seen);
        if (!prefs)
            ADD_FAILURE() << "the Preferences window at a first start did not show: " << seen.toStdString();
    }
    ASSERT_NE(prefs, 0UL);
    checkClosingAndPlace(display(), GetParam(), prefs, "the Preferences window", false);
    clickAt(display(), prefs, kPickSuccessKey.x(), kPickSuccessKey.y());
    const unsigned long capture = waitForShown(kKeyTitle, &seen);
    ASSERT_NE(capture, 0UL) << seen.toStdString();
    checkClosingAndPlace(display(), GetParam(), capture, "the key-capture window", false);
    bool second = false;
    ASSERT_TRUE(typeIntoKeyCapture(capture, &second)) << "two presses did not close the key-capture window";
    clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
    ASSERT_TRUE(waitUntilNoneNamed(kPrefsTitle));

    const unsigned long main = waitForShown(kMainTitle, &seen);
    ASSERT_NE(main, 0UL) << seen.toStdString();
    checkClosingAndPlace(display(), GetParam(), main, "the main window", false);
    ASSERT_TRUE(clickInContent(display(), main, kPrintSaveButton, kWindowTimeoutMs));
    const unsigned long output = waitForShown(QStringLiteral("Output"), &seen);
    ASSERT_NE(output, 0UL) << seen.toStdString();
    checkClosingAndPlace(display(), GetParam(), output, "the Output window", false);
}

// The window with the frame the window manager reports round it; empty
// until it has reported one.
QRect framed(Display* d, unsigned long window)
{
    const std::vector<long> f = frameExtents(d, window);
    return f.empty() ? QRect() : screenGeometry(d, window).adjusted(-f[0], -f[2], f[1], f[3]);
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A dialog of `owner`: transient for it, typed as a dialog, modal, opened over
// it by the window manager (the centre of its frame inside the owner's
// frame). Where it opened goes to the log.
void checkDialogOf(Display* d, const Case& c, unsigned long dialog, const char* name, unsigned long owner,
                   const char* ownerName, const char* when)
{
    const QString wm = windowManagerName(c.wm);
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromUtf8(name), QString::fromUtf8(when)).toStdString());
    EXPECT_EQ(longProperty(d, dialog, "WM_TRANSIENT_FOR"), std::vector<long>{static_cast<long>(owner)})
        << name << " is not transient for " << ownerName;
    const QStringList types = atomNames(d, longProperty(d, dialog, "_NET_WM_WINDOW_TYPE"));
    EXPECT_TRUE(types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
        << name << " is typed " << types.join(QLatin1Char(' ')).toStdString();
    const QStringList state = atomNames(d, longProperty(d, dialog, "_NET_WM_STATE"));
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_MODAL")))
        << name << " is not modal; its state: " << state.join(QLatin1Char(' ')).toStdString();
    QRect box, ownerBox;
    const auto over = [&] {
        box = framed(d, dialog);
        ownerBox = framed(d, owner);
        return box.isValid() && ownerBox.isValid() && ownerBox.contains(box.center());
    };
    const bool inside = waitUntil(over, kShowMs);
    EXPECT_TRUE(inside) << name << " " << when << " under " << wm.toStdString() << " opened at "
                        << describe(box).toStdString() << ", its centre outside " << ownerName << " at "
                        << describe(ownerBox).toStdString();
    std::printf("placement | %s | %s %s | frame %s, centre %d,%d | %s %s | centre inside: %s\n", qPrintable(wm), name,
                when, qPrintable(describe(box)), box.center().x(), box.center().y(), ownerName,
                qPrintable(describe(ownerBox)), inside ? "yes" : "no");
}

TEST_P(ModalWindows, EachDialogOpensOverTheWindowItBelongsTo)
{
    // At a first start: the Preferences over the main window, shown first.
    ASSERT_NO_FATAL_FAILURE(startProgram(std::nullopt));
    QString seen;
    unsigned long prefs = waitForShown(kPrefsTitle, &seen);
    ASSERT_NE(prefs, 0UL) << seen.toStdString();
    const unsigned long main = waitForShown(kMainTitle, &seen);
    ASSERT_NE(main, 0UL) << "no main window under the Preferences at a first start: " << seen.toStdString();
    checkDialogOf(display(), GetParam(), prefs, "Preferences", main, "the main window", "at the first start");
    clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
    ASSERT_TRUE(waitUntilNoneNamed(kPrefsTitle));

    // From "Prefs", with a file that sets both "all other keys" flags: the
    // Preferences' opening says that it cannot be (a message over the main
    // window, the Preferences not being on screen yet); then the
    // Preferences over the main window, still modal, and "Select a key"
    // over the Preferences.
    ASSERT_TRUE(writePrefs(configHome(), kBothFlagsPrefs));
    ASSERT_TRUE(clickInContent(display(), main, kPrefsButton, kWindowTimeoutMs));
    const unsigned long message = waitForShown(kMessageTitle, &seen);
    ASSERT_NE(message, 0UL) << "no message for the two flags: " << seen.toStdString();
    checkDialogOf(display(), GetParam(), message, "the message", main, "the main window", "from \"Prefs\"");
    focusWindow(display(), message);
    tapKey(display(), QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !isViewable(display(), message); }, kWindowTimeoutMs))
        << "Return did not answer the message";
    prefs = waitForShown(kPrefsTitle, &seen);
    ASSERT_NE(prefs, 0UL) << seen.toStdString();
    checkDialogOf(display(), GetParam(), prefs, "Preferences", main, "the main window", "from \"Prefs\"");
    clickAt(display(), prefs, kPickSuccessKey.x(), kPickSuccessKey.y());
    const unsigned long capture = waitForShown(kKeyTitle, &seen);
    ASSERT_NE(capture, 0UL) << seen.toStdString();
    checkDialogOf(display(), GetParam(), capture, "Select a key", prefs, "the Preferences", "from its key button");
    bool second = false;
    ASSERT_TRUE(typeIntoKeyCapture(capture, &second)) << "two presses did not close the key-capture window";
    clickAt(display(), prefs, kPrefsCancel.x(), kPrefsCancel.y());
    EXPECT_TRUE(waitUntilNoneNamed(kPrefsTitle));
}

// Framework windows shown by the tests below in a process of their own on
// their X server (this test program run again as a client): one with a
// close box and one without, or one that asks to stand partly off the
// screen. Each client runs until the test closes its standard input.
class Boxed : public fw::Window {
public:
    static inline bool s_closeBox = false;

protected:
    void Layout() override
    {
        setCloseBox(s_closeBox);
        setTitle(s_closeBox ? QStringLiteral("With a close box") : QStringLiteral("Without a close box"));
        setContentSize(300, 120);
    }
    void CreateControls() override {}
};
class BoxedToo : public Boxed {};

// 300 x 120 asked for at (1100, 950) on the 1280 x 1024 screen: its right
// and bottom edges past the screen's as the window manager places it where
// asked (none does, on a bare server).
const QPoint kAskedPlace(1100, 950);
const QString kPlacedTitle = QStringLiteral("Asked to stand partly off the screen");
class PartlyOff : public fw::Window {
protected:
    void Layout() override
    {
        setCloseBox(false);
        setTitle(kPlacedTitle);
        setContentSize(300, 120);
        move(kAskedPlace);
    }
    void CreateControls() override {}
};

void runUntilInputCloses()
{
    QSocketNotifier input(0, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (::read(0, &c, 1) <= 0)
            loop.quit();
    });
    loop.exec();
}

TEST(Client, DISABLED_ShowsAWindowWithAndOneWithoutACloseBox)
{
    Boxed::s_closeBox = true;
    fw::Window::implicitInstance<Boxed>(QStringLiteral("Boxed"))->Show();
    Boxed::s_closeBox = false;
    fw::Window::implicitInstance<BoxedToo>(QStringLiteral("BoxedToo"))->Show();
    runUntilInputCloses();
}

TEST(Client, DISABLED_ShowsAWindowAskedToStandPartlyOffTheScreen)
{
    fw::Window::implicitInstance<PartlyOff>(QStringLiteral("PartlyOff"));
    runUntilInputCloses();
}

// Tells the client to end and sees it do so.
void endClient(RealProgram& program)
{
    program.closeInput();
    int status = -1;
    EXPECT_TRUE(program.waitForExit(kWindowTimeoutMs + kTeardownMs, &status)) << "the client did not end when told";
    EXPECT_EQ(status, 0) << program.standardError().toStdString();
}

TEST_P(ModalWindows, AFrameworkWindowOffersClosingExactlyWhenItHasACloseBox)
{
    ASSERT_NO_FATAL_FAILURE(startClient(QStringLiteral("Client.DISABLED_ShowsAWindowWithAndOneWithoutACloseBox")));
    for (const bool closeBox : {true, false}) {
        const QString title = closeBox ? QStringLiteral("With a close box") : QStringLiteral("Without a close box");
        QString seen;
        const unsigned long window = waitForShown(title, &seen);
        ASSERT_NE(window, 0UL) << seen.toStdString() << "; the client's standard error:\n"
                               << m_program->standardError().toStdString();
        checkClosingAndPlace(display(), GetParam(), window, qPrintable(title), closeBox);
    }
    endClient(*m_program);
}

// A window that the window manager (or a bare server) places where it does
// not lie wholly on the screen is moved onto it once it is placed and framed.
class Placement : public RealDesktopTest, public ::testing::WithParamInterface<WindowManager> {
protected:
    WindowManager windowManager() const override { return GetParam(); }
};

TEST_P(Placement, AWindowPlacedPartlyOffTheScreenIsMovedOntoIt)
{
    const QString wm = windowManagerName(GetParam());
    ASSERT_NO_FATAL_FAILURE(startClient(QStringLiteral("Client.DISABLED_ShowsAWindowAskedToStandPartlyOffTheScreen")));
    const unsigned long window = m_program->expectWindow(kPlacedTitle, kWindowTimeoutMs);
    ASSERT_NE(window, 0UL);
    // Framed (or, on a bare server, as it stands), and then wholly on the
    // screen: the move follows the placement.
    const auto outer = [&] {
        const QRect client = screenGeometry(display(), window);
        if (GetParam() == WindowManager::Bare)
            return client;
        const std::vector<long> f = frameExtents(display(), window);
        return f.empty() ? QRect() : client.adjusted(-f[0], -f[2], f[1], f[3]);
    };
    QRect at;
    EXPECT_TRUE(waitUntil([&] { return (at = outer()).isValid() && QRect(0, 0, 1280, 1024).contains(at); }, kShowMs))
        << "under " << wm.toStdString() << " the window stands at " << describe(at).toStdString()
        << " on a screen of 1280 x 1024 (asked for " << kAskedPlace.x() << "," << kAskedPlace.y() << ")";
    std::printf("placement | %s | asked %d,%d | stands at %s\n", qPrintable(wm), kAskedPlace.x(), kAskedPlace.y(),
                qPrintable(describe(at)));
    endClient(*m_program);
}

INSTANTIATE_TEST_SUITE_P(, Placement,
                         ::testing::Values(WindowManager::Bare, WindowManager::Openbox, WindowManager::IceWM,
                                           WindowManager::Xfwm4, WindowManager::Metacity),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                             return windowManagerName(info.param).toStdString();
                         });

INSTANTIATE_TEST_SUITE_P(, ModalWindows, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case>& info) {
    return windowManagerName(info.param.wm).toStdString();
});

} // namespace
