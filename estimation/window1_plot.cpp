// Window1's plot of the run and its trial history.
#include "estimation/window1.h"

#include "estimation/core/history.h"
#include "estimation/core/plot.h"
#include "framework/core/background.h"
#include "framework/core/text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Puts a row on top of the history. Only the new row is inserted, so a
// trial costs the same at trial 200 as at trial 1; the field's text is the
// row followed by what it held before.
void prependRow(fw::EditField* field, const QString& row)
{
    QPlainTextEdit* edit = field->textEdit();
    if (!edit) {
        field->setText(row + field->Text());
        return;
    }
    QString shown = row;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor top(edit->document());
    top.movePosition(QTextCursor::Start);
    top.insertText(shown);
    // The newest row stays in view, as when the whole text is replaced.
    edit->verticalScrollBar()->setValue(0);
}

// A line one pixel wide that runs straight across or down (the grid) covers
// the same pixels as the rectangle from one end to the other, both ends
// included; filling that rectangle costs a fraction of drawing the line
// pixel by pixel, and at trial 200 the grid holds 211 such lines.
void drawLine(fw::Graphics* g, const estimation::PlotStep& s)
{
    const bool thin = g->PenWidth() <= 1 && g->PenHeight() <= 1;
    const std::int64_t left = std::min(s.a, s.c), top = std::min(s.b, s.d);
    const std::int64_t width = std::int64_t(std::max(s.a, s.c)) - left + 1;
    const std::int64_t height = std::int64_t(std::max(s.b, s.d)) - top + 1;
    if (thin && (width == 1 || height == 1) && width <= INT32_MAX && height <= INT32_MAX)
        g->FillRect(int(left), int(top), int(width), int(height));
    else
        g->DrawLine(s.a, s.b, s.c, s.d);
}

void replay(fw::Picture* picture, const std::vector<estimation::PlotStep>& steps)
{
    using estimation::PlotStep;
    for (const PlotStep& s : steps) {
        // The picture's one surface: colour, pen and font carry over.
        fw::Graphics* g = picture->Graphics();
        switch (s.kind) {
        case PlotStep::Color:
            g->setForeColor(fw::RGB(s.a, s.b, s.c));
            break;
        case PlotStep::Pen:
            g->setPenWidth(s.a);
            g->setPenHeight(s.b);
            break;
        case PlotStep::Font:
            g->setTextFont(s.text);
            g->setTextSize(s.a);
            break;
        case PlotStep::FillRect:
            g->FillRect(s.a, s.b, s.c, s.d);
            break;
        case PlotStep::FillOval:
            g->FillOval(s.a, s.b, s.c, s.d);
            break;
        case PlotStep::Line:
            drawLine(g, s);
            break;
        case PlotStep::Text:
            g->DrawString(s.text, s.a, s.b);
            break;
        case PlotStep::Yield:
            fw::RuntimeBackgroundTask();
            break;
        }
    }
}

} // namespace

void Window1::Canvas1_Paint(fw::Canvas*, fw::Graphics* g)
{
    // Before the window has made its plot picture there is nothing to show.
    if (p)
        g->DrawPicture(p.get(), 0, 0);
}

void Window1::updatescreen(double, std::int32_t response)
{
    // The number shown comes from mysetting, which equals the new output.
    StaticText4()->setText(fw::Format(fw::Round(mysetting), QStringLiteral("##0")));
    prependRow(EditField2(), estimation::historyRow(stepnum, lastsetting, response, thediff));
}

void Window1::makepicture(double setting, std::int32_t n, double diff)
{
    // Nothing is written outside the logs.
    if (n < 0 || n >= kTrialLogSize)
        return;
    settinglog[std::size_t(n)] = setting;
    diflog[std::size_t(n)] = diff;

    static std::vector<estimation::PlotStep> steps;  // kept between redraws
    estimation::PlotInput in;
    in.n = n;
    in.setting = setting;
    in.mlpest = CheckBox1()->Value();
    in.startstep = startstep;
    in.mydiff = mydiff;
    in.mydiff2 = mydiff2;
    in.settinglog = settinglog.data();
    in.diflog = diflog.data();
    estimation::plotSteps(in, steps);
    if (p)
        replay(p.get(), steps);
    Canvas1()->Refresh(true);
}
