// The main window of the real program on a private X server (xcb, no
// accessibility bus), keys and the wheel through XTest, and what it shows
// read back through XGetImage, which sends it no event: Tab and Shift+Tab
// cycle through the parameter and distance fields and never run a trial, a
// wheel over a closed quick-reference menu changes nothing, and choosing from
// an open one takes the keys it needs and leaves the focus where it was.
#include "tests/support/main_window_screen.h"
#include "tests/support/real_desktop.h"
#include "tests/support/real_desktop_fixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

using namespace quorvel::test;

// Every key but the failure key counts as a success: a Tab or Shift+Tab
// that reached the response handler would run a trial.
const QByteArray kSuccessByAnyKey =
    "PESTPREFS\t50\t7\t.45\t0\t100\t100\t121\t110\t1\t0\t20\t80\t7\t.45\t0\tENDOFFILE";

struct Field {
    const char* name;
    QRect place;  // in the content area
};

const Field kFields[] = {
    {"EditField1", {769, 31, 60, 22}}, {"EditField3", {769, 82, 60, 22}}, {"EditField4", {769, 56, 60, 22}},
    {"EditField6", {624, 350, 40, 18}}, {"EditField7", {624, 304, 40, 18}},
};

// What a trial changes: the history, the big number and its caption.
const QRect kTrialShows[] = {{9, 445, 411, 222}, {499, 503, 337, 166}, {506, 478, 337, 35}};
const QRect kPopupMenu1(707, 294, 80, 20);
const QRect kStaticText7(795, 293, 43, 20);
const QRect kSlider1(685, 116, 173, 16);

class RealMainWindow : public RealDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealDesktopTest::SetUp());
        m_window = startOnMainWindow(kSuccessByAnyKey);
        ASSERT_NE(m_window, 0u);
        focusWindow(display(), m_window);
        // The content area starts under the menu bar, where its colour does
        // once the window is drawn.
        m_top = waitForContentTop(display(), m_window, 10000);
        ASSERT_GE(m_top, 0) << "the window is drawn";
    }

    QImage shot() const { return grabWindow(display(), m_window); }
    QRect onScreen(const QRect& inContent) const { return inContent.translated(0, std::max(m_top, 0)); }
    QPoint centreOf(const QRect& inContent) const { return onScreen(inContent).center(); }

    // The field drawn with the focus frame (the style's blue round it), or
    // "" when none or more than one is.
    QString focusedField(const QImage& image) const
    {
        QString found;
        for (const Field& f : kFields) {
            const QRect outer = onScreen(f.place).adjusted(-2, -2, 2, 2);
            const QRect inner = onScreen(f.place).adjusted(3, 3, -3, -3);
            int blue = 0;
            for (int y = outer.top(); y <= outer.bottom(); ++y)
                for (int x = outer.left(); x <= outer.right(); ++x)
                    if (!inner.contains(x, y)) {
                        const QColor c = image.pixelColor(x, y);
                        blue += c.blue() - c.red() > 60;
                    }
            if (blue > 20) {
                if (!found.isEmpty())
                    return {};
                found = QString::fromLatin1(f.name);
            }
        }
        return found;
    }

    // Waits until the screen shows the focus on the field; returns what it
    // last showed.
    QString waitForFocus(const QString& field, int timeoutMs = 5000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        QString now;
        do {
            now = focusedField(shot());
            if (now == field)
                return now;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return now;
    }

    QImage part(const QImage& image, const QRect& inContent) const { return image.copy(onScreen(inContent)); }

    // No key typed so far ran a trial: once a digit typed into the focused
    // field shows, every key before it has been handled (keys are handled in
    // order, and a trial shows before the wait that follows it).
    void expectNoTrialSince(const QImage& before, const QRect& focusedField)
    {
        const QImage field = part(shot(), focusedField);
        tapKey(display(), QStringLiteral("9"));
        const QDeadlineTimer deadline(5000);
        while (part(shot(), focusedField) == field && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_FALSE(part(shot(), focusedField) == field) << "the digit typed into the field does not show";
        const QImage after = shot();
        for (const QRect& r : kTrialShows)
            EXPECT_TRUE(part(after, r) == part(before, r))
                << "no trial: the area at " << r.x() << "," << r.y() << " is as it was";
    }

    unsigned long m_window = 0;
    int m_top = -1;
};

TEST_F(RealMainWindow, TabAndShiftTabNineTimesEachStayOnTheFieldsAndRunNoTrial)
{
    ASSERT_EQ(waitForFocus(QStringLiteral("EditField1")).toStdString(), "EditField1") << "the first field at start";
    const QImage before = shot();

    struct Case {
        const char* key;
        std::vector<const char*> visits;  // after each of nine presses
    };
    const Case cases[] = {
        {"Tab",
         {"EditField3", "EditField4", "EditField6", "EditField7", "EditField1", "EditField3", "EditField4",
          "EditField6", "EditField7"}},
        {"shift+Tab",
         {"EditField6", "EditField4", "EditField3", "EditField1", "EditField7", "EditField6", "EditField4",
          "EditField3", "EditField1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int press = 0;
        for (const char* expected : c.visits) {
            SCOPED_TRACE(++press);
            tapKey(display(), QString::fromLatin1(c.key));
            ASSERT_EQ(waitForFocus(QString::fromLatin1(expected)).toStdString(), expected);
        }
    }

    expectNoTrialSince(before, kFields[0].place);
}

TEST_F(RealMainWindow, AWheelOverAClosedQuickReferenceMenuChangesNothing)
{
    ASSERT_EQ(waitForFocus(QStringLiteral("EditField1")).toStdString(), "EditField1");
    // The same wheel over a slider does move it: once it has moved, the
    // program has handled every wheel turned before (events come in order).
    const QPoint menu = centreOf(kPopupMenu1);
    const QPoint slider = centreOf(kSlider1);
    QImage sliderNow = part(shot(), kSlider1);
    const auto turnTheSlider = [&] {
        wheelAt(display(), m_window, slider.x(), slider.y(), -1);
        const QDeadlineTimer deadline(5000);
        QImage moved;
        while ((moved = part(shot(), kSlider1)) == sliderNow && !deadline.hasExpired())
            QThread::msleep(20);
        const bool turned = moved != sliderNow;
        sliderNow = moved;
        return turned;
    };
    // The pointer away from the menu, so that no hover look is in the pictures.
    ASSERT_TRUE(turnTheSlider()) << "the wheel moved the slider";
    const QImage before = shot();

    for (int notches : {3, -3, 1}) {
        SCOPED_TRACE(notches);
        wheelAt(display(), m_window, menu.x(), menu.y(), notches);
        ASSERT_TRUE(turnTheSlider()) << "the wheel moved the slider";
        const QImage now = shot();
        EXPECT_TRUE(part(now, kPopupMenu1) == part(before, kPopupMenu1)) << "the chosen percentage is the same";
        EXPECT_TRUE(part(now, kStaticText7) == part(before, kStaticText7));
    }
}

TEST_F(RealMainWindow, ChoosingFromAQuickReferenceMenuLeavesTheFocusAndRunsNoTrial)
{
    ASSERT_EQ(waitForFocus(QStringLiteral("EditField1")).toStdString(), "EditField1");
    const QImage before = shot();
    const QPoint menu = centreOf(kPopupMenu1);
    const std::vector<unsigned long> windows = topLevelWindows(display());
    clickAt(display(), m_window, menu.x(), menu.y());
    // The list opens in a window of its own, which takes the keys as it
    // shows; it has once it is drawn (the current row marked).
    unsigned long list = 0;
    const auto drawn = [&] {
        for (unsigned long w : topLevelWindows(display()))
            if (std::find(windows.begin(), windows.end(), w) == windows.end())
                list = w;
        const QImage image = list ? grabWindow(display(), list) : QImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(drawn, 5000)) << "the list is open";
    tapKey(display(), QStringLiteral("Down"));
    tapKey(display(), QStringLiteral("Return"));

    const QDeadlineTimer deadline(5000);
    while (part(shot(), kPopupMenu1) == part(before, kPopupMenu1) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(part(shot(), kPopupMenu1) == part(before, kPopupMenu1)) << "the next percentage is chosen";
    EXPECT_EQ(waitForFocus(QStringLiteral("EditField1")).toStdString(), "EditField1");
    expectNoTrialSince(before, kFields[0].place);
}

} // namespace
