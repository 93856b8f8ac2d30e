/*
 * Drives a QTimer from a mode and a period: mode 0 stops it, mode 1 fires once and then returns to
 * 0, any other mode repeats, and each timeout runs Action through dispatch.
 */
#include "framework/timer.h"

#include "framework/application.h"

#include <algorithm>

namespace fw {

Timer::Timer(QObject* parent) : QObject(parent)
{
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { fire(); });
}

void Timer::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    apply();
}

void Timer::setPeriod(int ms)
{
    m_period = std::max(0, ms);
    if (m_mode != 0)
        apply();
}

void Timer::apply()
{
    if (m_mode == 0) {
        m_timer.stop();
        return;
    }
    m_timer.setSingleShot(m_mode == 1);
    m_timer.start(m_period > 0 ? m_period : kZeroPeriodMs);
}

void Timer::fire()
{
    if (m_mode == 1) {
        // Reset before Action runs, so that the action can set mode 1 again and restart it.
        m_mode = 0;
        m_timer.stop();
    }
    // A copy, so that an Action may replace or clear itself while it runs.
    if (const auto action = Action)
        dispatch(this, [&] { action(this); });
}

} // namespace fw
