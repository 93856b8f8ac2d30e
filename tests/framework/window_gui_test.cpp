// Windows: which keys reach Event_KeyDown and as what text, implicit
// instances (found while open, built anew after Close), the build order,
// Show of a hidden or minimised window, and ShowModal with the test hooks.
#include "framework/application.h"
#include "framework/controls.h"
#include "framework/core/nil.h"
#include "framework/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QWindow>

#include <vector>

namespace {

QString code(int c)
{
    return QString(QChar(c));
}

// Deletes the windows that Close left for deletion.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An editable field, a read-only field, a push button and an editable
// multi-line field, in this tab order; records every key it is given.
class KeyWindow : public fw::Window {
public:
    // Each control pointer stays null until CreateControls runs and is never deleted here; the
    // controls are children of content().
    fw::EditField* editable = nullptr;
    fw::EditField* readOnly = nullptr;
    fw::PushButton* button = nullptr;
    fw::EditField* multiline = nullptr;
    // Every string Event_KeyDown receives, in arrival order; tests clear it before each case so
    // that only that case's keys are compared.
    QStringList keys;
    // This is the value Event_KeyDown returns. One test sets it to false so that a key the window
    // saw also goes on to Qt, which may then move the focus.
    bool handled = true;
    // Only the button's Action raises this, so the key-routing tests can check that no key on the
    // focused button counts as a press.
    int buttonPresses = 0;

    // Records the key before answering, so the log holds keys both when they are handled and when
    // they are not.
    bool Event_KeyDown(const QString& key) override
    {
        keys << key;
        return handled;
    }

protected:
    // Sets only the title and size; the controls come later, in CreateControls, as the order test
    // on OrderWindow shows with Layout logged before CreateControls.
    void Layout() override
    {
        setTitle(QStringLiteral("Keys"));
        setContentSize(320, 200);
    }

    // Controls are created in tab order, and the Tab tests depend on that order. The second
    // EditField argument picks the kind of field: false gives one with lineEdit(), true one with
    // textEdit(). The registered names are what controlObject and control<T> look up.
    void CreateControls() override
    {
        editable = new fw::EditField(content(), false);
        editable->setGeometry(10, 10, 120, 24);
        registerControl(QStringLiteral("Editable"), editable);
        readOnly = new fw::EditField(content(), false);
        readOnly->setGeometry(10, 40, 120, 24);
        readOnly->setText(QStringLiteral("fixed"));
        readOnly->setReadOnly(true);
        registerControl(QStringLiteral("ReadOnly"), readOnly);
        button = new fw::PushButton(content());
        button->setGeometry(10, 70, 120, 24);
        button->setCaption(QStringLiteral("Start"));
        // The lambda captures this, which is fine because the button is a child of the window and
        // cannot outlive it.
        button->Action = [this] { ++buttonPresses; };
        registerControl(QStringLiteral("Button"), button);
        multiline = new fw::EditField(content(), true);
        multiline->setGeometry(140, 10, 160, 100);
        registerControl(QStringLiteral("Multiline"), multiline);
    }
};

// Every test gets its own KeyWindow under the implicit name "KeyWindow". TearDown closes it and
// flushes deletes so that the next SetUp builds a new instance instead of finding the old one.
class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = fw::Window::implicitInstance<KeyWindow>(QStringLiteral("KeyWindow"));
        m_window->Show();
        // Focus and key delivery need an active window; if activation never comes, the test stops
        // here rather than failing later for an unrelated reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    }

    void TearDown() override
    {
        m_window->Close();
        // Without this, the closed window would linger until some later event loop and could still
        // receive events.
        flushDeletes();
    }

    // Gives the control the focus and returns the widget that has it.
    QWidget* focus(QWidget* control)
    {
        // What ends up with the focus can be an inner widget of the control, such as the field's
        // line edit. Keys are sent to that widget, because that is where real typing would go.
        control->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget();
    }

    KeyWindow* m_window = nullptr;
};

TEST_F(Keys, TypedCharactersGoToTheWindowUnlessAnEditableFieldTakesThem)
{
    struct Case {
        const char* control;
        bool toWindow;
    };
    // The button and the read-only field pass typed characters on to the window; the two editable
    // fields keep them as text.
    const Case cases[] = {{"Button", true}, {"ReadOnly", true}, {"Editable", false}, {"Multiline", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        m_window->keys.clear();
        // Both fields are emptied on every case, so that the Text() check sees only this case's
        // keys.
        m_window->editable->setText(QString());
        m_window->multiline->setText(QString());
        // The lookup goes by registered name, and the cast assumes that name belongs to a widget.
        auto* control = static_cast<QWidget*>(m_window->controlObject(QString::fromLatin1(c.control)));
        QWidget* target = focus(control);
        ASSERT_NE(target, nullptr);
        // "aab1Y" has a repeated letter, a digit and a capital, so a window that dropped duplicate
        // keys or changed case would fail the exact five-entry comparison.
        QTest::keyClicks(target, QStringLiteral("aab1Y"));
        if (c.toWindow) {
            EXPECT_EQ(m_window->keys, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                                                   QStringLiteral("1"), QStringLiteral("Y")}))
                << "each key once, repeated keys too";
        } else {
            EXPECT_TRUE(m_window->keys.isEmpty()) << m_window->keys.join(QLatin1Char(',')).toStdString();
            EXPECT_EQ(static_cast<fw::EditField*>(control)->Text(), QStringLiteral("aab1Y"))
                << "the field takes the keys";
        }
    }
    // This runs after all four cases, including the one that typed into the read-only field, so
    // that typing never reached its text.
    EXPECT_EQ(m_window->readOnly->Text(), QStringLiteral("fixed"));
}

TEST_F(Keys, TabInAnEditableFieldMovesTheFocusToTheNextEditableField)
{
    // Over the read-only field and the button, both ways, round the window.
    QTest::keyClick(focus(m_window->editable), Qt::Key_Tab);
    // Starting from the first field, Tab passes over the read-only field and the button. In the
    // multi-line field the focus lands on its textEdit().
    EXPECT_EQ(QApplication::focusWidget(), m_window->multiline->textEdit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Going forward from the last editable field wraps round to the first one.
    EXPECT_EQ(QApplication::focusWidget(), m_window->editable->lineEdit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), m_window->multiline->textEdit());
    EXPECT_EQ(m_window->multiline->Text(), QString()) << "no tab character typed";
    EXPECT_EQ(m_window->editable->Text(), QString());
    EXPECT_TRUE(m_window->keys.isEmpty()) << "Tab is not given to the window";

    // A read-only field takes no keys: Tab goes to the window.
    QTest::keyClick(focus(m_window->readOnly), Qt::Key_Tab);
    // code(9) is the tab character, which the window receives as a one-character string.
    EXPECT_EQ(m_window->keys, QStringList{code(9)});
    // Event_KeyDown returned true (handled is still true), so Qt did not go on to move the focus.
    EXPECT_EQ(QApplication::focusWidget(), m_window->readOnly->lineEdit()) << "handled, so the focus stays";
}

TEST_F(Keys, OnlyFieldsTakeTheFocusAndAClickElsewhereLeavesIt)
{
    // Both of these policies are the framework's own settings; Qt's defaults would be different.
    EXPECT_EQ(m_window->button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(m_window->readOnly->lineEdit()->focusPolicy(), Qt::ClickFocus) << "a click selects in it";
    // The policy follows the field's state both ways.
    m_window->editable->setReadOnly(true);
    EXPECT_EQ(m_window->editable->lineEdit()->focusPolicy(), Qt::ClickFocus);
    m_window->editable->setReadOnly(false);
    EXPECT_EQ(m_window->editable->lineEdit()->focusPolicy(), Qt::StrongFocus);

    focus(m_window->editable);
    // With NoFocus, a click runs the Action once and leaves the focus on the editable field.
    QTest::mouseClick(m_window->button, Qt::LeftButton);
    EXPECT_EQ(m_window->buttonPresses, 1);
    EXPECT_EQ(QApplication::focusWidget(), m_window->editable->lineEdit());
    // With ClickFocus, the read-only field takes the focus from a mouse click even though Tab
    // passes over it.
    QTest::mouseClick(m_window->readOnly->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), m_window->readOnly->lineEdit());
}

TEST_F(Keys, KeysWithoutTextArriveAsCodes)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Keypad Enter gives the same code as Return (13). The four arrows give 28 to 31 and Space
    // gives 32, each as a single character.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 13}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier, 13},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 9},        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, 8},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, 127}, {"Escape", Qt::Key_Escape, Qt::NoModifier, 27},
        {"Left", Qt::Key_Left, Qt::NoModifier, 28},     {"Right", Qt::Key_Right, Qt::NoModifier, 29},
        {"Up", Qt::Key_Up, Qt::NoModifier, 30},         {"Down", Qt::Key_Down, Qt::NoModifier, 31},
        {"Space", Qt::Key_Space, Qt::NoModifier, 32},
    };
    // The read-only field passes every key on to the window and keeps the focus, so one target
    // serves for every case.
    QWidget* target = focus(m_window->readOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window->keys.clear();
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_EQ(m_window->keys, QStringList{code(c.expected)});
    }
    // None of the keys in the table, Tab included, moved the focus, because the window handled
    // each of them.
    EXPECT_EQ(QApplication::focusWidget(), target);
}

TEST_F(Keys, ShortcutsAndModifierKeysAreNotRouted)
{
    QWidget* target = focus(m_window->readOnly);
    // Combinations with Ctrl or Alt, a bare Shift and a function key all have no plain text; none
    // of them reaches Event_KeyDown.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_Shift);
    QTest::keyClick(target, Qt::Key_F5);
    EXPECT_TRUE(m_window->keys.isEmpty()) << m_window->keys.join(QLatin1Char(',')).toStdString();
}

TEST_F(Keys, UppercaseStaysUppercase)
{
    QWidget* target = focus(m_window->readOnly);
    QTest::keyClick(target, 'Y');
    // Built by hand with an explicit Shift modifier and the text "Y", unlike the keyClick above.
    // Both must be logged as "Y", never lowered to "y".
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Y, Qt::ShiftModifier, QStringLiteral("Y"));
    QApplication::sendEvent(target, &shifted);
    EXPECT_EQ(m_window->keys, (QStringList{QStringLiteral("Y"), QStringLiteral("Y")}));
}

TEST_F(Keys, AKeyHeldDownIsOnePress)
{
    // A key event as the X server gives it: a scan code and the server time.
    auto send = [](QWidget* to, QEvent::Type type, quint32 scan, quint64 time, bool autoRepeat) {
        // The scan code, the autorepeat flag and the timestamp are set directly, because sendEvent
        // skips the platform layer that would normally fill them in.
        QKeyEvent e(type, Qt::Key_Y, Qt::NoModifier, scan, 0, 0, QStringLiteral("y"), autoRepeat);
        e.setTimestamp(time);
        QApplication::sendEvent(to, &e);
    };
    struct Step {
        QEvent::Type type;
        quint32 scan;
        quint64 time;
        bool autoRepeat;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int presses;  // keys that reach the window
    };
    const auto press = QEvent::KeyPress;
    const auto release = QEvent::KeyRelease;
    // Worked example: the first case sends three presses, but only the first has autoRepeat false,
    // so one press reaches the window. The second case has the same times without any flag, and
    // all three presses count. In the last case a different scan code (30) arrives at the
    // release's time of 180 and still counts.
    const Case cases[] = {
        {"repeats that Qt marks", {{press, 29, 100, false}, {release, 29, 600, true}, {press, 29, 600, true},
                                   {release, 29, 633, true}, {press, 29, 633, true}, {release, 29, 650, false}}, 1},
        // Presses that come with the last release (a remote display) are
        // genuine: only the repeat flag marks a repeat here.
        {"presses at the time of the last release", {{press, 29, 100, false}, {release, 29, 600, false},
                                                     {press, 29, 600, false}, {release, 29, 633, false},
                                                     {press, 29, 633, false}, {release, 29, 650, false}}, 3},
        {"the same key pressed again", {{press, 29, 100, false}, {release, 29, 180, false},
                                        {press, 29, 260, false}, {release, 29, 300, false}}, 2},
        {"another key at the release's time", {{press, 29, 100, false}, {release, 29, 180, false},
                                               {press, 30, 180, false}, {release, 30, 200, false}}, 2},
    };
    // The button is the target, so the final check also shows that none of these key presses
    // clicked it.
    QWidget* target = focus(m_window->button);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window->keys.clear();
        for (const Step& st : c.steps)
            send(target, st.type, st.scan, st.time, st.autoRepeat);
        EXPECT_EQ(m_window->keys.size(), c.presses);
    }
    EXPECT_EQ(m_window->buttonPresses, 0);
}

TEST_F(Keys, AnUnhandledKeyIsRoutedOnceAndGoesOnToQt)
{
    // From here on, Event_KeyDown returns false, so each key continues through Qt's normal
    // handling.
    m_window->handled = false;
    QWidget* target = focus(m_window->readOnly);
    // Qt passes an ignored key on to the parents; the window sees it once.
    QTest::keyClick(target, 'x');
    // The ignored key travels up through the parents, yet the log has exactly one entry; the
    // window is not called again as the event reaches each ancestor.
    EXPECT_EQ(m_window->keys, QStringList{QStringLiteral("x")});
    // A key sent straight to the content area, with no field involved, is also routed exactly
    // once.
    QTest::keyClick(m_window->content(), 'z');
    EXPECT_EQ(m_window->keys, (QStringList{QStringLiteral("x"), QStringLiteral("z")}));
    EXPECT_EQ(m_window->readOnly->Text(), QStringLiteral("fixed"));

    m_window->keys.clear();
    QTest::keyClick(target, Qt::Key_Tab);
    EXPECT_EQ(m_window->keys, QStringList{code(9)});
    // Tab moves the focus forward from the read-only field, past the button, to the multi-line
    // field: its next editable field in tab order.
    EXPECT_EQ(QApplication::focusWidget(), m_window->multiline->textEdit())
        << "an unhandled Tab moves the focus to the next editable field";
}

// Records the order in which the window is built, and whether it was on
// screen at its controls' Open or its Event_Open; its Event_Open speaks a
// message when asked to.
class OrderWindow : public fw::Window {
public:
    // These are static so the log and the flags outlive a deleted window and are shared by every
    // instance. The fixture's SetUp resets all three.
    static inline QStringList log;
    static inline bool onScreenWhileOpening = false;
    static inline bool messageAtOpen = false;
    void Event_Open() override
    {
        log << QStringLiteral("Event_Open");
        // The OR makes the flag sticky: a single visible moment during any Open or Event_Open
        // leaves it true.
        onScreenWhileOpening = onScreenWhileOpening || isVisible();
        // When set, a message box appears during Event_Open. The fixture tests install a hook
        // through setMsgBoxHook and check whether it fired.
        if (messageAtOpen)
            fw::MsgBox(QStringLiteral("said while opening"));
    }

protected:
    void Layout() override
    {
        log << QStringLiteral("Layout");
        setContentSize(120, 80);
    }

    void CreateControls() override
    {
        log << QStringLiteral("CreateControls");
        for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
            auto* b = new fw::PushButton(content());
            registerControl(name, b);
            // The name is captured by value, so each button logs its own name. The log shows First
            // before Second, both ahead of Event_Open.
            b->Open = [this, name] {
                log << QStringLiteral("Open ") + name;
                onScreenWhileOpening = onScreenWhileOpening || isVisible();
            };
        }
    }
};

class ImplicitWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        OrderWindow::log.clear();
        OrderWindow::onScreenWhileOpening = false;
        OrderWindow::messageAtOpen = false;
    }
    void TearDown() override
    {
        // An empty function clears the hook, so a later test does not inherit one that captured
        // this test's locals.
        fw::setMsgBoxHook({});
        for (const char* name : {"OrderWindow", "ModalWindow"}) {
            fw::Window::setModalHook(QString::fromLatin1(name), {});
            // Any implicit window still open under either name is closed here, so the next test
            // starts with none and builds afresh.
            if (fw::Window* w = fw::Window::_GetImplicitWindow(QString::fromLatin1(name)))
                w->Close();
        }
        flushDeletes();
    }
};

TEST_F(ImplicitWindows, OneOpenInstanceAndANewOneAfterClose)
{
    const QString cls = QStringLiteral("OrderWindow");
    EXPECT_EQ(fw::Window::_GetImplicitWindow(cls), nullptr);
    auto* first = fw::Window::implicitInstance<OrderWindow>(cls);
    // The build order is Layout, then CreateControls, then each control's Open in creation order,
    // and finally Event_Open.
    EXPECT_EQ(OrderWindow::log, (QStringList{QStringLiteral("Layout"), QStringLiteral("CreateControls"),
                                             QStringLiteral("Open First"), QStringLiteral("Open Second"),
                                             QStringLiteral("Event_Open")}));
    EXPECT_TRUE(first->isVisible()) << "visible on creation by default";
    // A second request while the window is open returns the same object and does not rebuild it;
    // the single Event_Open in the log confirms this.
    EXPECT_EQ(fw::Window::implicitInstance<OrderWindow>(cls), first);
    EXPECT_EQ(fw::Window::_GetImplicitWindow(cls), first);
    EXPECT_EQ(OrderWindow::log.count(QStringLiteral("Event_Open")), 1) << "built once while open";

    // Controls by name, in creation order; a wrong name or type raises.
    EXPECT_EQ(first->controlNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_NE(first->control<fw::PushButton>(QStringLiteral("Second")), nullptr);
    // An unknown name and a registered name asked for as the wrong type both throw
    // NilObjectException.
    EXPECT_THROW(first->control<fw::PushButton>(QStringLiteral("Third")), fw::NilObjectException);
    EXPECT_THROW(first->control<fw::EditField>(QStringLiteral("First")), fw::NilObjectException);

    // The QPointer becomes null only once the object is deleted, so it can show that Close leaves
    // deletion until the flush.
    QPointer<fw::Window> old(first);
    first->Close();
    EXPECT_TRUE(old->closed());
    EXPECT_EQ(fw::Window::_GetImplicitWindow(cls), nullptr) << "a closed window is not found again";
    OrderWindow::log.clear();
    auto* second = fw::Window::implicitInstance<OrderWindow>(cls);
    EXPECT_NE(second, old.data());
    EXPECT_FALSE(second->closed());
    // The second instance logs the full build again: five entries, the same as the first.
    EXPECT_EQ(OrderWindow::log.size(), 5);
    EXPECT_EQ(OrderWindow::log.value(4), QStringLiteral("Event_Open")) << "Event_Open runs again";
    flushDeletes();
    EXPECT_TRUE(old.isNull()) << "the closed window is deleted";
}

TEST_F(ImplicitWindows, ShowBringsBackAHiddenOrMinimisedWindow)
{
    struct Case {
        const char* name;
        Qt::WindowStates before;
        bool hidden;
        Qt::WindowStates after;
    };
    const Case cases[] = {
        {"shown", Qt::WindowNoState, false, Qt::WindowNoState},
        {"hidden", Qt::WindowNoState, true, Qt::WindowNoState},
        {"minimised", Qt::WindowMinimized, false, Qt::WindowNoState},
        {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized, false, Qt::WindowMaximized},
        {"maximised", Qt::WindowMaximized, false, Qt::WindowMaximized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass gets a new window, because the previous pass's window was closed and closed
        // windows are not found again.
        auto* w = fw::Window::implicitInstance<OrderWindow>(QStringLiteral("OrderWindow"));
        w->setWindowState(c.before);
        if (c.hidden)
            w->hide();
        w->Show();
        EXPECT_TRUE(w->isVisible());
        // WindowActive is masked out because activation is up to the window manager. In the
        // "minimised from maximised" case, Show restores to maximised, not to a normal state.
        EXPECT_EQ(w->windowState() & ~Qt::WindowActive, c.after);
        w->Close();
    }
}

TEST_F(ImplicitWindows, ShowModalReturnsWhenTheWindowCloses)
{
    const QString cls = QStringLiteral("ModalWindow");
    struct Case {
        const char* name;
        bool closeInHook;
    };
    const Case cases[] = {{"the hook closes it", true}, {"closed later from a timer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool hookRan = false, modalWhileOpen = false, timedOut = false;
        // The hook is keyed by class name and runs once ShowModal has shown the window. It either
        // closes the window at once or leaves that to a 20 ms timer, so ShowModal has to wait in
        // its loop.
        fw::Window::setModalHook(cls, [&](fw::Window* w) {
            hookRan = true;
            if (c.closeInHook) {
                w->Close();
                return;
            }
            // The timer's context is w, so it is dropped if the window is deleted before it fires.
            QTimer::singleShot(20, w, [w, &modalWhileOpen] {
                modalWhileOpen = QApplication::activeModalWidget() == w;
                w->Close();
            });
        });
        // Made and shown modally by a handler, as the program does.
        fw::dispatch([&] {
            auto* w = fw::Window::implicitInstance<OrderWindow>(cls);
            QPointer<fw::Window> guard(w);
            // The safety timer turns a ShowModal that never returns into a failure instead of a
            // hang. The guard keeps a deleted window from being touched.
            QTimer::singleShot(3000, w, [guard, &timedOut] {
                if (guard && !guard->closed()) {
                    timedOut = true;
                    guard->Close();
                }
            });
            w->ShowModal();
        });
        EXPECT_TRUE(hookRan);
        EXPECT_FALSE(timedOut) << "ShowModal returned only through the safety timer";
        // Once ShowModal has returned, the window is closed and can no longer be found by its
        // name.
        EXPECT_EQ(fw::Window::_GetImplicitWindow(cls), nullptr);
        if (!c.closeInHook) {
            EXPECT_TRUE(modalWhileOpen) << "the window is modal while ShowModal waits";
        }
        flushDeletes();
    }
}

// Counts the times a window is shown and hidden, and whether it was modal
// each time it was shown.
class MapLog : public QObject {
public:
    QStringList events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast assumes the filter is installed only on widgets, which is how this file uses
        // it.
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show)
            events << (w->windowModality() == Qt::ApplicationModal ? QStringLiteral("show modal")
                                                                   : QStringLiteral("show"));
        else if (event->type() == QEvent::Hide)
            events << QStringLiteral("hide");
        // Returning false only observes the event; it still reaches the window.
        return false;
    }
};

TEST_F(ImplicitWindows, AWindowReachesTheScreenOnceAlreadyAsWhatItIs)
{
    // A window manager may leave a window withdrawn when it is hidden and
    // shown again at once: a window is mapped once, after its controls' Open
    // and its Event_Open, wherever it is made: at once outside any handler,
    // else when the handler that made it returns, or by ShowModal already
    // modal, a message spoken while it opens notwithstanding.
    const QString cls = QStringLiteral("ModalWindow");
    struct Case {
        const char* name;
        bool inHandler;
        bool modal;
        bool messageAtOpen;
        const char* expected;  // until it is closed
    };
    const Case cases[] = {
        {"made outside any handler", false, false, false, "show"},
        {"shown modally by the handler that made it", true, true, false, "show modal, hide"},
        {"the same, with a message while it opens", true, true, true, "show modal, hide"},
        {"left to show when that handler returns", true, false, false, "show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter is installed only after implicitInstance returns. That is why a window shown
        // at once outside any handler is missed, and why the expected "show" is added by hand
        // below.
        MapLog log;
        OrderWindow::onScreenWhileOpening = false;
        OrderWindow::messageAtOpen = c.messageAtOpen;
        bool visibleInHook = false, visibleAfterOpen = true, messageSpoken = false;
        fw::setMsgBoxHook([&](const QString&) { messageSpoken = true; });
        // The hook records whether the window is visible and then closes it at once. That close
        // produces the "hide" in the modal cases.
        fw::Window::setModalHook(cls, [&](fw::Window* w) {
            visibleInHook = w->isVisible();
            w->Close();
        });
        fw::Window* made = nullptr;
        const auto make = [&] {
            made = fw::Window::implicitInstance<OrderWindow>(cls);
            made->installEventFilter(&log);
            visibleAfterOpen = made->isVisible();
            if (c.modal)
                made->ShowModal();
        };
        if (c.inHandler)
            fw::dispatch(make);
        else
            make();
        EXPECT_FALSE(OrderWindow::onScreenWhileOpening) << "on screen before its Open or Event_Open ran";
        EXPECT_EQ(messageSpoken, c.messageAtOpen);
        if (c.inHandler) {
            EXPECT_FALSE(visibleAfterOpen) << "not on screen before the handler shows it or returns";
        } else {
            // Already shown: the event filter came too late to see it.
            EXPECT_TRUE(visibleAfterOpen) << "on screen once made";
            log.events << QStringLiteral("show");
        }
        // Worked example: in the modal case, the only Show is already ApplicationModal, and then a
        // single Hide follows. No earlier plain "show" appears, which means the window was not
        // mapped first and then made modal.
        EXPECT_EQ(log.events.join(QStringLiteral(", ")).toStdString(), c.expected);
        if (c.modal) {
            EXPECT_TRUE(visibleInHook) << "on screen while modal";
        } else {
            EXPECT_TRUE(made->isVisible()) << "on screen once the handler returned";
            // A window that was never shown modally is still open at this point and has to be
            // closed by hand.
            made->Close();
        }
        flushDeletes();
    }
}

TEST_F(ImplicitWindows, AModalWindowIsADialogOfTheWindowWhoseHandlerOpensIt)
{
    // The window manager opens it over that window and keeps it with it.
    auto* main = fw::Window::implicitInstance<OrderWindow>(QStringLiteral("OrderWindow"));
    ASSERT_TRUE(main->isVisible());
    // The button is added straight into the content area and is not registered by name; it only
    // needs a handler to run ShowModal from.
    auto* button = new fw::PushButton(main->content());
    QWindow* transientParent = nullptr;
    Qt::WindowType type = Qt::Window;
    fw::Window::setModalHook(QStringLiteral("ModalWindow"), [&](fw::Window* w) {
        // windowHandle() can be null for a widget that was never shown, so it is checked before
        // the transient parent is read.
        transientParent = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
        type = w->windowType();
        w->Close();
    });
    // Clicking the button runs this Action, making the button's window the one whose handler opens
    // the modal window.
    button->Action = [] { fw::Window::implicitInstance<OrderWindow>(QStringLiteral("ModalWindow"))->ShowModal(); };
    button->click();
    EXPECT_EQ(transientParent, main->windowHandle()) << "not transient for the window whose button opened it";
    EXPECT_EQ(type, Qt::Dialog);
    // A window shown without ShowModal stays a window of its own.
    EXPECT_EQ(main->windowType(), Qt::Window);
    // The main window was shown without ShowModal, so it has no transient parent.
    EXPECT_EQ(main->windowHandle()->transientParent(), nullptr);
}

TEST_F(ImplicitWindows, WindowsStillToShowAreShownBeforeAModalOne)
{
    // Shown during the modal loop, they would cover the modal window.
    bool hookRan = false, otherOnScreen = false;
    // The hook runs while the modal window is on screen. At that moment it checks whether the
    // window made earlier in the same handler is already visible.
    fw::Window::setModalHook(QStringLiteral("ModalWindow"), [&](fw::Window* w) {
        fw::Window* other = fw::Window::_GetImplicitWindow(QStringLiteral("OrderWindow"));
        hookRan = true;
        otherOnScreen = other && other->isVisible();
        w->Close();
    });
    // Both windows are made in one handler. The first is left to be shown when the handler
    // returns, but that has to happen before the modal one appears.
    fw::dispatch([&] {
        (void)fw::Window::implicitInstance<OrderWindow>(QStringLiteral("OrderWindow"));
        fw::Window::implicitInstance<OrderWindow>(QStringLiteral("ModalWindow"))->ShowModal();
    });
    EXPECT_TRUE(hookRan);
    EXPECT_TRUE(otherOnScreen) << "the window made first is on screen while the modal one shows";
}

TEST_F(ImplicitWindows, AMoveAfterTheWindowWasPlacedIsNeverUndone)
{
    // Once placed (its first exposure), the window is the user's to move,
    // off the screen too.
    auto* w = fw::Window::implicitInstance<OrderWindow>(QStringLiteral("OrderWindow"));
    // Exposure counts as the window's placement, and the move below comes only after it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QRect area = w->screen()->availableGeometry();
    // The point lies 50 and 30 pixels inside the bottom-right corner of the available area, so
    // most of the window extends off the screen.
    const QPoint userPlace(area.right() - 50, area.bottom() - 30);
    w->move(userPlace);
    // Processing events gives any later repositioning by the framework a chance to happen before
    // the frame position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowHandle()->framePosition(), userPlace) << "the user's move was undone";
    w->Close();
}

} // namespace
