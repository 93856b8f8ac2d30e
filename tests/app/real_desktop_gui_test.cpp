// The real program on a real X server (Xvfb, the xcb platform, no
// accessibility bus) with keys typed through the X server: keys typed during
// the wait after a key, a held key, Ctrl+Q from every window, and the titles
// that a window manager reads. Outcomes are read from the screen (XGetImage)
// or from the program's exit, so the program gets no event but the keys.
#include "tests/prefs/default_prefs.h"
#include "tests/support/main_window_screen.h"
#include "tests/support/real_desktop.h"
#include "tests/support/real_desktop_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace quorvel::test;

const QString kMainTitle = QString::fromLatin1(kMainWindowTitle);
// The wait after a key lasts until the tick count has advanced by 31.
constexpr int kWaitMs = 31 * 1000 / 60;
// How late a key typed during the wait may be handled after it ends.
constexpr int kLateMs = 150;
// How long a program whose windows went may take to end.
constexpr int kEndMs = 1000;

// Window coordinates of the centres of controls in the Preferences window,
// from their layout places.
const QPoint kPickSuccessKey(289 + 114, 43 + 11);
const QPoint kAllSuccess(289 + 10, 74 + 9);
const QPoint kAllFailure(289 + 10, 222 + 9);
const QPoint kPrefsOk(464 + 34, 341 + 10);

class RealDesktop : public RealDesktopTest {
protected:
    // Clicks a control at its layout place in the main window's content area.
    void clickInMain(unsigned long main, QPoint at)
    {
        EXPECT_TRUE(clickInContent(display(), main, at, kWindowTimeoutMs)) << "the main window does not show";
    }

    // The main window after Start, with the keyboard focus; the last event
    // before the keys is the click on Start.
    unsigned long startRun(const QByteArray& prefs = kDefaultPrefs)
    {
        const unsigned long main = startOnMainWindow(prefs);
        if (main) {
            EXPECT_TRUE(pressStart(display(), main, kWindowTimeoutMs)) << "Start did not run";
        }
        return main;
    }

    static QElapsedTimer started()
    {
        QElapsedTimer t;
        t.start();
        return t;
    }

    // The program quits in time: its windows are gone within timeoutMs of
    // `since` (started as the key that quits it, or the first key, was sent),
    // and the process ends soon after. Ending, it takes its sounds out of
    // the sound server, which answers at once when idle and slower when
    // busy: a second is what a user would call soon. A program built with
    // the sanitizers checks its memory for leaks as it ends, which on a busy
    // machine takes seconds of its own.
    void expectExit(const QElapsedTimer& since, int timeoutMs, const char* what)
    {
        // A look that begins before the bound tells whether the windows
        // were gone by then, however late the answer comes.
        qint64 lookedAt = since.elapsed();
        bool shown = !topLevelWindows(display()).empty();
        while (shown && lookedAt < timeoutMs) {
            QThread::msleep(5);
            lookedAt = since.elapsed();
            shown = !topLevelWindows(display()).empty();
        }
        EXPECT_FALSE(shown) << what << ": its windows still show " << lookedAt << " ms after the key";
        int code = -2;
        ASSERT_TRUE(m_program->waitForExit(kEndMs + kTeardownMs, &code))
            << what << ": the program still runs " << kEndMs << " ms after its windows went";
        EXPECT_EQ(code, 0) << what << "; standard error:\n" << m_program->standardError().toStdString();
    }

};

// Keys typed during the wait after a key wait in the window system's queue;
// once the wait ends they must be handled with no other event to wake the
// program. After a trial the announcement timer runs and would wake it
// anyway; after an ignored key ("x": neither response key) nothing does.
// Nothing but the keys is sent: the screen is only read, and the pointer
// stays where Start left it.
struct FirstKey {
    const char* name;
    const char* key;
    bool trial;
};
const FirstKey kFirstKeys[] = {{"after a trial key", "y", true}, {"after an ignored key", "x", false}};

TEST_F(RealDesktop, KeysTypedDuringTheWaitBecomeTrialsWithNoOtherEvent)
{
    struct Case {
        const char* name;
        QByteArray prefs;
    };
    // By Maximum-Likelihood PEST each key also runs the threshold search,
    // which serves events as it goes.
    const Case cases[] = {
        {"Adaptive PEST", kDefaultPrefs},
        {"Maximum-Likelihood PEST", "PESTPREFS\t50\t7\t.45\t0\t100\t100\t121\t110\t0\t0\t20\t80\t7\t.45\t1\tENDOFFILE"},
    };
    for (const Case& c : cases)
        for (const FirstKey& first : kFirstKeys)
            for (int attempt = 1;; ++attempt) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(first.name);
                const unsigned long main = startRun(c.prefs);
                ASSERT_NE(main, 0UL);
                HistoryOnScreen history(display(), main);
                ASSERT_TRUE(history.valid());
                ASSERT_EQ(history.rows(), 0);

                const QElapsedTimer clock = started();
                tapKey(display(), QString::fromLatin1(first.key));
                QThread::msleep(150);
                tapKey(display(), QStringLiteral("n"));
                QThread::msleep(150);
                const qint64 lastTypedAt = clock.elapsed();
                tapKey(display(), QStringLiteral("y"));
                // Both keys must be typed well inside the first key's wait; where
                // the test itself was so late that they were not, the case is
                // made again.
                if (lastTypedAt > kWaitMs - 100 && attempt < 3) {
                    std::printf("the keys were typed until %lld ms after the first, not inside its wait: not judged, "
                                "made again\n", (long long)lastTypedAt);
                    m_program.reset();
                    continue;
                }
                ASSERT_LE(lastTypedAt, kWaitMs - 100)
                    << "the test was too late to type the keys inside the wait, three times";
                // The keys' rows, in order: "n" is a trial as the wait after the
                // first key ends, "y" as the wait after "n" ends, and not later.
                const int rows = first.trial ? 3 : 2;
                for (int row = 1; row <= rows; ++row) {
                    const int waits = row - (first.trial ? 1 : 0);  // waits before this row's key is handled
                    const int bound = waits * kWaitMs + kLateMs;
                    EXPECT_TRUE(history.waitForRows(row, bound - int(clock.elapsed())))
                        << history.rows() << " rows " << clock.elapsed() << " ms after the first key, where row " << row
                        << " shows within " << bound << " ms";
                }
                // One more key: once its row shows, every key before it has
                // been handled (keys are handled in order).
                tapKey(display(), QStringLiteral("n"));
                EXPECT_TRUE(history.waitForRows(rows + 1, kWaitMs + kLateMs));
                EXPECT_EQ(history.rows(), rows + 1) << "each response key one trial";
                m_program.reset();
                break;
            }
}

TEST_F(RealDesktop, CtrlQTypedDuringTheWaitQuitsAsTheWaitEnds)
{
    for (const FirstKey& first : kFirstKeys) {
        SCOPED_TRACE(first.name);
        // Ctrl+Q must be typed well inside the wait; where the test itself
        // was so late that it was not, the case is made again.
        for (int attempt = 1;; ++attempt) {
            const unsigned long main = startRun();
            ASSERT_NE(main, 0UL);
            const QElapsedTimer clock = started();
            tapKey(display(), QString::fromLatin1(first.key));
            QThread::msleep(150);
            const qint64 typedAt = clock.elapsed();
            tapKey(display(), QStringLiteral("ctrl+q"));
            if (typedAt > kWaitMs - 150 && attempt < 3) {
                std::printf("Ctrl+Q typed %lld ms after the first key, not well inside the wait: not judged, "
                            "made again\n", (long long)typedAt);
                m_program.reset();
                continue;
            }
            ASSERT_LE(typedAt, kWaitMs - 150) << "the test was too late to type Ctrl+Q inside the wait, three times";
            // The wait ends kWaitMs after the key; the windows go as it ends.
            expectExit(clock, kWaitMs + kLateMs, "Ctrl+Q typed during the wait");
            m_program.reset();
            break;
        }
    }
}

TEST_F(RealDesktop, AHeldKeyIsOnePress)
{
    const unsigned long main = startRun();
    ASSERT_NE(main, 0UL);
    HistoryOnScreen history(display(), main);
    ASSERT_TRUE(history.valid());

    keyDown(display(), QStringLiteral("y"));
    QThread::msleep(1000);  // the keyboard repeats it meanwhile
    keyUp(display(), QStringLiteral("y"));
    // The next press is a trial of its own; once its row shows, the repeats
    // before it have been handled too (keys are handled in order).
    tapKey(display(), QStringLiteral("n"));
    EXPECT_TRUE(history.waitForRows(2, 2 * kWaitMs + 1000)) << history.rows() << " rows";
    EXPECT_EQ(history.rows(), 2) << "a key held for a second is one trial";
}

TEST_F(RealDesktop, CtrlQQuitsFromTheModalWindows)
{
    // Settings of the operator's own, which a Quit must leave as they are.
    const QByteArray own = "PESTPREFS\t40\t5\t.3\t20\t60\t70\t49\t48\t0\t0\t10\t90\t5\t.2\t0\tENDOFFILE";
    struct Case {
        const char* name;
        bool firstStart;  // else the Preferences come from the Prefs button
        bool captureKey;  // open the key-capture window over the Preferences
    };
    const Case cases[] = {{"Preferences at first start", true, false},
                          {"key capture over the Preferences at first start", true, true},
                          {"Preferences from the Prefs button", false, false},
                          {"key capture over the Preferences from the Prefs button", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(configHome() + QStringLiteral("/Quorvel/PREFS"));
        startProgram(c.firstStart ? std::nullopt : std::optional<QByteArray>(own));
        if (!c.firstStart) {
            const unsigned long main = m_program->expectWindow(kMainTitle, kWindowTimeoutMs);
            ASSERT_NE(main, 0UL);
            clickInMain(main, kPrefsButton);
        }
        unsigned long target = m_program->expectWindow(QStringLiteral("Preferences"), kWindowTimeoutMs);
        ASSERT_NE(target, 0UL);
        if (c.captureKey) {
            clickAt(display(), target, kPickSuccessKey.x(), kPickSuccessKey.y());
            target = m_program->expectWindow(QStringLiteral("Select a key"), kWindowTimeoutMs);
            ASSERT_NE(target, 0UL);
        }
        focusWindow(display(), target);
        const QElapsedTimer quit = started();
        tapKey(display(), QStringLiteral("ctrl+q"));
        expectExit(quit, 3000, "Ctrl+Q in a modal window");
        // The file is whole: the operator's own, or the default file that the
        // Preferences window wrote as it opened at first start.
        EXPECT_EQ(prefsFile(), c.firstStart ? kDefaultPrefs : own);
        m_program.reset();
    }
}

TEST_F(RealDesktop, WindowTitlesAreExactlyTheirOwn)
{
    startProgram(std::nullopt);
    const unsigned long main = m_program->expectWindow(kMainTitle, kWindowTimeoutMs);
    ASSERT_NE(main, 0UL);
    const unsigned long prefs = m_program->expectWindow(QStringLiteral("Preferences"), kWindowTimeoutMs);
    ASSERT_NE(prefs, 0UL);

    clickAt(display(), prefs, kPickSuccessKey.x(), kPickSuccessKey.y());
    const unsigned long capture = m_program->expectWindow(QStringLiteral("Select a key"), kWindowTimeoutMs);
    ASSERT_NE(capture, 0UL);
    focusWindow(display(), capture);
    tapKey(display(), QStringLiteral("a"));
    waitUntilGone(capture, "the key-capture window");

    // A message box keeps a title of its own.
    clickAt(display(), prefs, kAllSuccess.x(), kAllSuccess.y());
    clickAt(display(), prefs, kAllFailure.x(), kAllFailure.y());
    const unsigned long message = m_program->expectWindow(QStringLiteral("Quorvel"), kWindowTimeoutMs);
    ASSERT_NE(message, 0UL);
    focusWindow(display(), message);
    tapKey(display(), QStringLiteral("Return"));
    waitUntilGone(message, "the message box");

    clickAt(display(), prefs, kPrefsOk.x(), kPrefsOk.y());
    waitUntilGone(prefs, "the Preferences window");
    clickInMain(main, kPrintSaveButton);
    const unsigned long output = m_program->expectWindow(QStringLiteral("Output"), kWindowTimeoutMs);
    ASSERT_NE(output, 0UL);
    for (unsigned long w : topLevelWindows(display()))
        EXPECT_FALSE(windowName(display(), w).contains(QStringLiteral("—"))) << windowName(display(), w).toStdString();

    // Ctrl+Q from the Output window too.
    focusWindow(display(), output);
    const QElapsedTimer quit = started();
    tapKey(display(), QStringLiteral("ctrl+q"));
    expectExit(quit, 3000, "Ctrl+Q in the Output window");
}

// No other user of the machine can type into a test's display: a client
// without the server's cookie, or with another, is refused.
TEST_F(RealDesktop, TheDisplayAdmitsOnlyClientsWithItsCookie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString other = dir.filePath(QStringLiteral("other"));
    QFile(other).open(QIODevice::WriteOnly);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xauth"), {QStringLiteral("-q"), QStringLiteral("-f"), other,
                                                          QStringLiteral("add"), m_server.displayName(),
                                                          QStringLiteral("."), QStringLiteral("0123456789abcdef0123456789abcdef")}),
              0);
    struct Case {
        const char* name;
        QString authority;
        bool admitted;
    };
    const Case cases[] = {{"no cookie", dir.filePath(QStringLiteral("none")), false},
                          {"another cookie", other, false},
                          {"the server's cookie", m_server.authorityFile(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XAUTHORITY"), c.authority);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), m_server.displayName()});
        ASSERT_TRUE(client.waitForFinished(10'000)) << "xdpyinfo (x11-utils) did not end";
        EXPECT_EQ(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, c.admitted)
            << client.readAll().left(300).toStdString();
    }
}

TEST_F(RealDesktop, TheHarnessFailsOnWhatItDoesNotExpect)
{
    // No window has this id: asking its name is a window gone between
    // listing and asking, which is allowed; giving it the focus is not.
    const unsigned long gone = 0x7ffff0;
    EXPECT_EQ(windowName(display(), gone), QString());
    EXPECT_TRUE(grabWindow(display(), gone).isNull());
    EXPECT_NONFATAL_FAILURE(focusWindow(display(), gone), "unexpected X error: BadWindow");
    EXPECT_NONFATAL_FAILURE(tapKey(display(), QStringLiteral("ctrl+NoSuchKey")), "unknown key name \"NoSuchKey\"");
    EXPECT_NONFATAL_FAILURE(tapKey(display(), QStringLiteral("hyper+q")), "unknown key name \"hyper\"");
}

} // namespace
