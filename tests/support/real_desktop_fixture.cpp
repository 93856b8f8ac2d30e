/*
 * Runs each real-desktop test against a private X server that has the suite's window manager and a
 * temporary configuration folder. The program, or this test binary as a client, is launched on
 * that server. When a test fails, the root window is saved as a PNG in QUORVEL_BUILD_DIR.
 */
#include "tests/support/real_desktop_fixture.h"

#include "tests/support/main_window_screen.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <iostream>

namespace quorvel::test {

void RealDesktopTest::SetUp()
{
    ASSERT_TRUE(m_config.isValid());
    QString why;
    ASSERT_TRUE(m_server.start(windowManager(), &why)) << why.toStdString();
}

// What the screen showed when a test failed, kept for a look.
void RealDesktopTest::TearDown()
{
    if (!HasFailure() || !display())
        return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
    // Parameterised test names contain '/', which would point into a subfolder: "Suite/0.Name"
    // becomes "Suite_0.Name".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString file = qEnvironmentVariable("QUORVEL_BUILD_DIR") + QLatin1Char('/') + name + QStringLiteral(".png");
    if (grabWindow(display(), rootWindow(display())).save(file))
        std::cerr << "The screen at the failure: " << file.toStdString() << "\n";
}

void RealDesktopTest::startProgram(const std::optional<QByteArray>& prefs)
{
    if (prefs) {
        ASSERT_TRUE(writePrefs(configHome(), *prefs));
    }
    m_program = std::make_unique<RealProgram>(m_server, configHome());
    QString why;
    ASSERT_TRUE(m_program->start(&why)) << why.toStdString();
}

void RealDesktopTest::startClient(const QString& test)
{
    m_program = std::make_unique<RealProgram>(m_server, configHome());
    QString why;
    // The chosen test is disabled, so without this flag the filter would match it and still run
    // nothing.
    ASSERT_TRUE(m_program->start(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("-platform"), QStringLiteral("xcb"),
                                  QStringLiteral("--gtest_also_run_disabled_tests"),
                                  QStringLiteral("--gtest_filter=") + test},
                                 &why))
        << why.toStdString();
}

unsigned long RealDesktopTest::startOnMainWindow(const QByteArray& prefs)
{
    startProgram(prefs);
    // The ASSERT in startProgram only leaves startProgram, so this check avoids waiting for a
    // program that never started.
    if (HasFatalFailure())
        return 0;
    return m_program->expectWindow(QString::fromLatin1(kMainWindowTitle), kWindowTimeoutMs);
}

void RealDesktopTest::waitUntilGone(unsigned long window, const char* what)
{
    const auto shown = [&] {
        const std::vector<unsigned long> all = topLevelWindows(display());
        return std::find(all.begin(), all.end(), window) != all.end();
    };
    // Polls the top-level window list until the window is absent, for up to kWindowTimeoutMs.
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, kWindowTimeoutMs)) << what << " is still on screen";
}

QByteArray RealDesktopTest::prefsFile() const
{
    QFile f(configHome() + QStringLiteral("/Quorvel/PREFS"));
    // A missing or unreadable file yields a marker, which shows up plainly in a failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace quorvel::test
