// Timers: Mode 2 repeats (Period 0 every few milliseconds, not a busy
// loop), Mode 0 stops, Mode 1 fires once; an exception in Action goes to the
// report and the timer keeps working; Action never runs inside itself.
#include "framework/application.h"
#include "framework/timer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fw::setMsgBoxHook([this](const QString& text) { m_reports << text; });
    }
    void TearDown() override { fw::setMsgBoxHook({}); }

    QStringList m_reports;
};

// The waits below are for conditions: a busy machine fires a timer later,
// never sooner, so the only bounds on time are least ones. Ten seconds is
// when a wait gives up, not how long it is expected to take.
constexpr int kPatienceMs = 10000;

TEST_F(TimerTest, ModesAndPeriods)
{
    // minGapMs: the least period (a coarse timer may come up to 5% early).
    // For a period of 0 it is the timer's own few milliseconds: a busy loop
    // would fire far more often.
    struct Case {
        const char* name;
        int mode, period;
        int fires;  // waited for; a one-shot must fire no more after it
        double minGapMs;
    };
    const Case cases[] = {
        {"mode 2, period 0: again and again, not a busy loop", 2, 0, 3, 0.95 * fw::Timer::kZeroPeriodMs},
        {"mode 2, period 10", 2, 10, 3, 9.5},
        {"mode 1 fires once", 1, 0, 1, 0.0},
        {"mode 1 with a period fires once, after it", 1, 20, 1, 19.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::Timer timer;
        std::vector<qint64> firedAtNs;
        fw::Timer* seen = nullptr;
        QElapsedTimer clock;
        timer.Action = [&](fw::Timer* t) {
            firedAtNs.push_back(clock.nsecsElapsed());
            seen = t;
        };
        timer.setPeriod(c.period);
        clock.start();
        timer.setMode(c.mode);
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(firedAtNs.size()) >= c.fires; }, kPatienceMs))
            << firedAtNs.size() << " fires";
        if (c.mode == 2)
            timer.setMode(0);
        EXPECT_EQ(seen, &timer) << "Action gets its timer";
        if (c.mode == 1) {
            EXPECT_EQ(timer.Mode(), 0) << "a one-shot timer is off after firing";
            QTest::qWait(3 * std::max(c.period, fw::Timer::kZeroPeriodMs));
            EXPECT_EQ(firedAtNs.size(), 1u) << "a one-shot timer fired again";
        }
        // A late fire may be followed by one sooner than the period (the
        // timer keeps its schedule), but the k-th never comes before k
        // periods.
        for (std::size_t k = 0; k < firedAtNs.size(); ++k)
            EXPECT_GE(double(firedAtNs[k]) / 1e6, double(k + 1) * c.minGapMs) << "fire " << k + 1 << " came too soon";
    }

    // Mode 0 never fires, while a timer beside it fires a few times.
    fw::Timer off, beside;
    int offFires = 0, besideFires = 0;
    off.Action = [&](fw::Timer*) { ++offFires; };
    beside.Action = [&](fw::Timer*) { ++besideFires; };
    off.setPeriod(1);
    off.setMode(0);
    beside.setMode(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return besideFires >= 5; }, kPatienceMs));
    EXPECT_EQ(offFires, 0);
}

TEST_F(TimerTest, ModeZeroStopsARepeatingTimer)
{
    fw::Timer timer;
    int fires = 0;
    timer.Action = [&](fw::Timer*) { ++fires; };
    timer.setMode(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fires > 0; }, kPatienceMs));
    timer.setMode(0);
    const int stopped = fires;
    QTest::qWait(30);
    EXPECT_EQ(fires, stopped);

    // Set off from its own Action, it fires no more.
    timer.Action = [&](fw::Timer* t) {
        ++fires;
        t->setMode(0);
    };
    timer.setMode(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fires > stopped; }, kPatienceMs));
    QTest::qWait(30);
    EXPECT_EQ(fires, stopped + 1);
}

TEST_F(TimerTest, ExceptionInActionIsReportedAndTheTimerGoesOn)
{
    fw::Timer timer;
    int fires = 0;
    timer.Action = [&](fw::Timer*) {
        ++fires;
        throw std::runtime_error("timer failed");
    };
    timer.setMode(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fires >= 2; }, kPatienceMs)) << "the timer keeps firing after an exception";
    ASSERT_FALSE(m_reports.isEmpty());
    EXPECT_TRUE(m_reports.front().contains(QStringLiteral("timer failed"))) << m_reports.front().toStdString();
    EXPECT_EQ(m_reports.size(), fires);

    // And the application goes on: another timer works as before.
    timer.setMode(0);
    fw::Timer other;
    int otherFires = 0;
    other.Action = [&](fw::Timer*) { ++otherFires; };
    other.setMode(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return otherFires == 1; }, kPatienceMs));
}

TEST_F(TimerTest, ActionDoesNotRunInsideItself)
{
    // An Action that waits in a nested event loop (as a message box does)
    // must not be entered again by its own timer meanwhile.
    fw::Timer timer;
    int depth = 0, maxDepth = 0, fires = 0;
    timer.Action = [&](fw::Timer*) {
        ++fires;
        maxDepth = std::max(maxDepth, ++depth);
        if (fires == 1)
            QTest::qWait(30);
        --depth;
    };
    timer.setMode(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fires >= 3; }, kPatienceMs)) << "after the nested wait it fires again";
    timer.setMode(0);
    EXPECT_EQ(maxDepth, 1);

    // The same with an exception reported through a message box that
    // waits: the reports do not pile up inside each other.
    int boxDepth = 0, maxBoxDepth = 0, boxes = 0;
    fw::setMsgBoxHook([&](const QString&) {
        ++boxes;
        maxBoxDepth = std::max(maxBoxDepth, ++boxDepth);
        QTest::qWait(20);
        --boxDepth;
    });
    timer.Action = [](fw::Timer*) { throw std::runtime_error("again"); };
    timer.setMode(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes >= 3; }, kPatienceMs));
    timer.setMode(0);
    EXPECT_EQ(maxBoxDepth, 1);
}

TEST_F(TimerTest, ActionMayReplaceItself)
{
    fw::Timer timer;
    std::array<int, 64> big{};  // a capture too large to be stored inline
    big[63] = 7;
    int seen = 0, replaced = 0;
    timer.Action = [&timer, &seen, &replaced, big](fw::Timer*) {
        timer.Action = [&replaced](fw::Timer* t) {
            ++replaced;
            t->setMode(0);
        };
        seen = big[63];  // the running Action's own capture is still there
    };
    timer.setMode(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replaced == 1; }, kPatienceMs));
    QTest::qWait(20);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(replaced, 1);
}

} // namespace
