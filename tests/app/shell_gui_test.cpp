// The life of the process as a whole: app::runMain() from start-up through
// the event loop to the shut-down, ended by each way of quitting; start-up
// steps that raise; start-up with a missing or broken Resources folder; and
// the one shared menu bar as the running application shows it.
#include "app/app.h"
#include "app/resources.h"
#include "app/startup.h"
#include "estimation/window1.h"
#include "framework/application.h"
#include "framework/files.h"
#include "tests/support/main_window.h"
#include "tests/support/private_config.h"
#include "framework/menu.h"
#include "framework/window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// Each name appears in the shut-down log in exactly this order, because the log is compared with
// QStringList equality, which also compares order. The twelve entries match the twelve sound
// accessors that the quit test checks.
const QStringList kShutdownSounds = {
    QStringLiteral("s6"), QStringLiteral("s7"), QStringLiteral("s8"), QStringLiteral("s4"),
    QStringLiteral("s3"), QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s0"),
    QStringLiteral("s5"), QStringLiteral("s9"), QStringLiteral("Click"), QStringLiteral("ding2"),
};

// The log of a shut-down after a complete start-up: the sounds, then windows, FileTypes.pText and
// MenuBar1. A failed start-up records the sounds and only a leading part of these three (see
// kFailCases).
QStringList fullShutdownLog()
{
    return kShutdownSounds + QStringList{QStringLiteral("windows"), QStringLiteral("FileTypes.pText"),
                                         QStringLiteral("MenuBar1")};
}

QString builtResources()
{
    // A non-empty QUORVEL_BUILD_DIR wins. Otherwise the folder is taken as Resources beside the
    // folder holding the test executable, so an executable in build/tests reads build/Resources.
    const QByteArray build = qgetenv("QUORVEL_BUILD_DIR");
    if (!build.isEmpty())
        return QDir(QString::fromLocal8Bit(build)).filePath(QStringLiteral("Resources"));
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Resources"));
}

Window1* mainWindow()
{
    // dynamic_cast yields null when no window is registered under that key or it is of another
    // class, so callers must check before using it.
    return dynamic_cast<Window1*>(fw::Window::_GetImplicitWindow(QStringLiteral("Window1.Window1")));
}

// Every test starts with no cached resource, the default Resources folder,
// no start-up hook, message boxes recorded instead of shown, and a private
// configuration folder.
class Shell : public PrivateConfigTest {
protected:

    // Caches are reset before start-up so that no sound or picture loaded by an earlier test is
    // reused. Message boxes land in m_messages, so tests can assert how many were shown and what
    // they said.
    void SetUp() override
    {
        resources::resetAll();
        fw::setResourcesFolder(QString());
        app::setStartupStepHook({});
        fw::setMsgBoxHook([this](const QString& text) { m_messages << text; });
        // A preferences file, so that start-up shows no Preferences window.
        quorvel::test::writePrefsFile(configHome(), quorvel::test::defaultPrefsFields());
    }

    // The hooks are cleared first: the message hook captures this fixture, and nothing may call
    // into it once the test is gone. Windows and the menu bar are released here as well, in case a
    // test stopped before the shut-down did it.
    void TearDown() override
    {
        app::setStartupStepHook({});
        fw::setMsgBoxHook({});
        fw::setResourcesFolder(QString());
        fw::Window::releaseAll();
        if (MenuBar1::exists())
            MenuBar1::releaseInstance();
        resources::resetAll();
    }

    // Runs the whole process life. inLoop is called once the event loop
    // runs; a watchdog ends a loop that nothing quits, and fails the test.
    int run(const std::function<void()>& inLoop = {})
    {
        // Timers bound to scope are cancelled when run returns. A watchdog from a first run
        // therefore cannot fire during a second run in the same test, as in
        // StartsAgainCleanlyAfterAFailedStartup.
        QObject scope;  // drops the timers below if the loop never runs
        m_loopRan = false;
        // Start-up serves events too (long loops yield): the callback waits
        // for the application's own loop, which start-up enters last.
        std::function<void()> whenLooping;
        // whenLooping is captured by reference, so each re-posted zero timer calls the same
        // function object. That object lives until runMain returns.
        whenLooping = [&] {
            // A loop level of 0 means no event loop is running on this thread yet. The callback
            // posts itself again instead of running inLoop too early.
            if (QThread::currentThread()->loopLevel() == 0) {
                QTimer::singleShot(0, &scope, whenLooping);
                return;
            }
            // FailedStartup reads this flag to prove that a failed start-up never entered the
            // loop.
            m_loopRan = true;
            if (inLoop)
                inLoop();
            // A check that stopped the callback early must not leave the
            // loop running until the watchdog.
            if (HasFatalFailure())
                fw::Quit(98);
        };
        QTimer::singleShot(0, &scope, whenLooping);
        // The distinct statuses show which path ended the loop: 99 for the watchdog after 5000 ms,
        // 98 for a fatal failure in inLoop. Either one also fails the status checks.
        QTimer::singleShot(5000, &scope, [] {
            ADD_FAILURE() << "the event loop was not ended";
            fw::Quit(99);
        });
        // runMain's own result is returned, so tests can compare it with the status each way of
        // quitting should give (0, 1 or 3).
        return app::runMain();
    }

    // What must hold once any run has ended.
    void expectAllReleased()
    {
        EXPECT_TRUE(fw::Window::openWindows().empty());
        EXPECT_FALSE(MenuBar1::exists());
        EXPECT_EQ(fw::appObject(), nullptr);
        EXPECT_FALSE(fw::registeredFileTypes().contains(QStringLiteral("text")));
        EXPECT_EQ(fw::findFileType(QStringLiteral("text")), nullptr);
    }

    QStringList m_messages;
    bool m_loopRan = false;
};

// A copy of the built Resources folder that a test may damage.
class ResourcesCopy {
public:
    // Only plain files are copied (QDir::Files), not subfolders. A copy that fails is not reported
    // and simply leaves that file absent.
    ResourcesCopy()
    {
        const QDir from(builtResources());
        for (const QString& name : from.entryList(QDir::Files))
            QFile::copy(from.filePath(name), path(name));
    }
    QString folder() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The old file is removed first, so that opening it for writing starts from an empty file. The
    // file then holds only the 34 bytes written, none of the original.
    void garble(const QString& name) const
    {
        QFile f(path(name));
        QFile::remove(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x13\x37 not a sound, not a picture \xff\xfe\x00\x01", 34);
    }
    void remove(const QString& name) const { QFile::remove(path(name)); }

private:
    // The temporary folder and everything in it are deleted when the ResourcesCopy goes out of
    // scope.
    QTemporaryDir m_dir;
};

// --- Quitting --------------------------------------------------------------

struct QuitCase {
    const char* name;
    std::function<void(Window1*)> trigger;
    // The value runMain must return after the trigger quits.
    int status;
};

// gtest prints a parameter with this function, so failures show the case's name instead of raw
// bytes.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitRun : public Shell, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitRun, EndsTheLoopAndReleasesTheShellInOrder)
{
    // Weak pointers do not keep the sounds alive. After the run, each must have expired, which
    // proves nothing outside the caches and the window still holds them.
    std::vector<std::weak_ptr<fw::Sound>> sounds;
    bool checked = false;
    const int status = run([&] {
        Window1* w = mainWindow();
        ASSERT_NE(w, nullptr);
        // Shown by start-up itself, with no Show call, before the loop runs.
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isActiveWindow() || QTest::qWaitForWindowActive(w));
        EXPECT_TRUE(fw::registeredFileTypes().contains(QStringLiteral("text")));
        const fw::FileType* type = fw::findFileType(QStringLiteral("text"));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->MacType(), QStringLiteral("TEXT"));
        EXPECT_EQ(type->MacCreator(), QStringLiteral("R*ch"));
        EXPECT_TRUE(type->Extensions().isEmpty());
        for (const auto& sound : {s0(), s1(), s2(), s3(), s4(), s5(), s6(), s7(), s8(), s9(), Click(), ding2()}) {
            EXPECT_NE(sound, nullptr);
            sounds.push_back(sound);
        }
        checked = true;
        // The trigger runs only after every check passed. A fatal check returns from the lambda
        // early and leaves checked false, and the fixture then quits with 98.
        GetParam().trigger(w);
    });
    ASSERT_TRUE(checked);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(app::shutdownLog(), fullShutdownLog());
    expectAllReleased();
    // The caches and the window held the only references.
    for (const auto& sound : sounds)
        EXPECT_TRUE(sound.expired());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QStringLiteral("; ")).toStdString();
}

// Every case except QuitWithStatus3 expects status 0. All of them must give the same full
// shut-down log.
const QuitCase kQuitCases[] = {
    {"FileQuitMenuItem",
     [](Window1* w) {
         ASSERT_NE(w->qtMenuBar(), nullptr);
         auto* quit = w->qtMenuBar()->findChild<QAction*>(QStringLiteral("FileQuit"));
         ASSERT_NE(quit, nullptr);
         quit->trigger();
     },
     0},
    {"CtrlQ", [](Window1* w) { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }, 0},
    // An editable field with the focus takes plain keys, not the shortcut.
    {"CtrlQInAnEditField",
     [](Window1* w) {
         w->EditField1()->SetFocus();
         ASSERT_TRUE(w->EditField1()->hasFocus());
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
         // The field's text must still read "50" after the key press, while the run still ends
         // with status 0.
         EXPECT_EQ(w->EditField1()->Text(), QStringLiteral("50"));
     },
     0},
    {"QuitButton", [](Window1* w) { QTest::mouseClick(w->PushButton2(), Qt::LeftButton); }, 0},
    // The framework's exit status is the process's.
    {"QuitWithStatus3", [](Window1*) { fw::Quit(3); }, 3},
};

// Each instantiated test is named after its case, for example
// Triggers/QuitRun.EndsTheLoopAndReleasesTheShellInOrder/CtrlQ.
INSTANTIATE_TEST_SUITE_P(Triggers, QuitRun, ::testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A start-up step that raises -------------------------------------------

struct FailCase {
    const char* step;
    bool nilObject;       // raise the framework's nil-object exception
    // The list grows with the step. A failure at _InitFileTypes records only windows,
    // _NewAppInstance adds FileTypes.pText, and _ApplicationAddMenuHandlers and later add
    // MenuBar1.
    QStringList released; // what the shut-down releases after the sounds
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.step << (c.nilObject ? " (nil object)" : ""); }

class FailedStartup : public Shell, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedStartup, ReportsSkipsTheLoopShutsDownAndFails)
{
    const FailCase& c = GetParam();
    QStringList stepsRun;
    // Every step the hook sees is recorded. Only the step named by the case throws, and qstrcmp
    // compares the names' contents, not their pointers.
    app::setStartupStepHook([&](const char* step) {
        stepsRun << QString::fromLatin1(step);
        if (qstrcmp(step, c.step) != 0)
            return;
        if (c.nilObject)
            throw fw::NilObjectException();
        throw std::runtime_error(std::string("cannot run ") + step);
    });

    // The inLoop callback fails the test if it is ever called; m_loopRan checks the same thing
    // independently.
    const int status = run([] { ADD_FAILURE() << "the event loop ran after a failed start-up"; });

    EXPECT_FALSE(m_loopRan);
    EXPECT_EQ(status, 1);
    // No step after the failing one ran.
    ASSERT_FALSE(stepsRun.isEmpty());
    EXPECT_EQ(stepsRun.last(), QString::fromLatin1(c.step));
    // Exactly one message box must report the failure. Its text must carry either the exception's
    // class name or its what() text.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(c.nilObject ? QStringLiteral("NilObjectException")
                                                   : QStringLiteral("cannot run %1").arg(QLatin1String(c.step))))
        << m_messages[0].toStdString();
    EXPECT_EQ(app::shutdownLog(), kShutdownSounds + c.released);
    expectAllReleased();
}

const FailCase kFailCases[] = {
    {"_InitFileTypes", false, {QStringLiteral("windows")}},
    {"_NewAppInstance", false, {QStringLiteral("windows"), QStringLiteral("FileTypes.pText")}},
    {"_ApplicationAddMenuHandlers", false,
     {QStringLiteral("windows"), QStringLiteral("FileTypes.pText"), QStringLiteral("MenuBar1")}},
    {"_MakeDefaultView", false,
     {QStringLiteral("windows"), QStringLiteral("FileTypes.pText"), QStringLiteral("MenuBar1")}},
    {"_MakeDefaultView", true,
     {QStringLiteral("windows"), QStringLiteral("FileTypes.pText"), QStringLiteral("MenuBar1")}},
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedStartup, ::testing::ValuesIn(kFailCases), [](const auto& info) {
    // step + 1 drops the first character of the step name. "_MakeDefaultView" with nilObject set
    // gives "MakeDefaultView_NilObject", which keeps it apart from the plain "MakeDefaultView"
    // case.
    return std::string(info.param.step + 1) + (info.param.nilObject ? "_NilObject" : "");
});

TEST_F(Shell, StartsAgainCleanlyAfterAFailedStartup)
{
    // The first run fails at _MakeDefaultView. The hook and caches are then cleared, so the second
    // run starts as a fresh test would.
    app::setStartupStepHook([](const char* step) {
        if (qstrcmp(step, "_MakeDefaultView") == 0)
            throw std::runtime_error("no window");
    });
    EXPECT_EQ(run(), 1);
    app::setStartupStepHook({});
    resources::resetAll();
    bool shown = false;
    EXPECT_EQ(run([&] {
                  shown = mainWindow() && mainWindow()->isVisible();
                  fw::Quit(0);
              }),
              0);
    EXPECT_TRUE(shown);
    // The log holds only the second run's entries, not those of the failed first run.
    EXPECT_EQ(app::shutdownLog(), fullShutdownLog());
}

// --- Start-up with a missing or broken Resources folder --------------------

struct ResourceCase {
    const char* name;
    // With no prepare function, the folder is set to a path that does not exist (see below).
    std::function<void(const ResourcesCopy&)> prepare;  // null: no folder at all
    bool soundsLoad;     // s0..s9 and ding2
    bool clickLoads;
    bool splashLoads;
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class StartupResources : public Shell, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(StartupResources, StartsAndQuitsWithWhatItCanLoad)
{
    const ResourceCase& c = GetParam();
    ResourcesCopy copy;
    if (c.prepare) {
        c.prepare(copy);
        fw::setResourcesFolder(copy.folder());
    } else {
        // A subfolder that does not exist inside the copy stands for a missing Resources folder.
        fw::setResourcesFolder(copy.folder() + QStringLiteral("/does-not-exist"));
    }

    bool checked = false;
    const int status = run([&] {
        Window1* w = mainWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        // Four of the eleven sounds stand for all of them.
        for (const auto& sound : {s0(), s5(), s9(), ding2()})
            EXPECT_EQ(sound != nullptr, c.soundsLoad);
        EXPECT_EQ(Click() != nullptr, c.clickLoads);
        EXPECT_EQ(NewSplash() != nullptr, c.splashLoads);
        // The canvas's backdrop loads exactly when the splash picture does.
        EXPECT_EQ(w->Canvas1()->Backdrop() != nullptr, c.splashLoads);
        // Painting the canvas without its picture must work too.
        EXPECT_FALSE(w->grab().isNull());
        checked = true;
        QTest::mouseClick(w->PushButton2(), Qt::LeftButton);
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(app::shutdownLog(), fullShutdownLog());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QStringLiteral("; ")).toStdString();
}

// In ClickAndSplashGarbage, only the two damaged files fail to load and the other sounds still do.
// EmptyResourcesFolder behaves like a missing folder.
const ResourceCase kResourceCases[] = {
    {"AllPresent", [](const ResourcesCopy&) {}, true, true, true},
    {"NoResourcesFolder", nullptr, false, false, false},
    {"ClickAndSplashGarbage",
     [](const ResourcesCopy& r) {
         r.garble(QStringLiteral("Click"));
         r.garble(QStringLiteral("NewSplash.pct"));
     },
     true, false, false},
    {"EmptyResourcesFolder",
     [](const ResourcesCopy& r) {
         // Every file is removed, but the folder itself is kept.
         for (const QString& name : QDir(r.folder()).entryList(QDir::Files))
             r.remove(name);
     },
     false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, StartupResources, ::testing::ValuesIn(kResourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The menu bar ------------------------------------------------------------

struct MenuEntry {
    const char* name;
    const char* text;
    // The framework's spelling, for example "Cmd+Q". qtShortcut holds the key sequence the Qt
    // action must carry for it, here "Ctrl+Q".
    const char* shortcut;  // as given to the framework
    const char* qtShortcut;
    bool quitItem;
};

const MenuEntry kFileMenu[] = {
    {"FileQuit", "Quit", "Cmd+Q", "Ctrl+Q", true},
};
// The "-" entry is a separator: its model text is "-" and it has no shortcut on either side.
const MenuEntry kEditMenu[] = {
    {"EditUndo", "&Undo", "Cmd+Z", "Ctrl+Z", false},
    {"UntitledMenu0", "-", "", "", false},
    {"EditCut", "Cu&t", "Cmd+X", "Ctrl+X", false},
    {"EditCopy", "&Copy", "Cmd+C", "Ctrl+C", false},
    {"EditPaste", "&Paste", "Cmd+V", "Ctrl+V", false},
    {"EditClear", "Clear", "", "", false},
};

// The model items of one menu and the Qt actions the window shows for them.
template <size_t N>
void expectMenu(const fw::MenuItem* menu, const QMenu* shown, const MenuEntry (&entries)[N])
{
    // N is deduced from the array, so the model menu and the Qt menu must each have exactly as
    // many items as the table. A failed ASSERT returns from expectMenu only.
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(menu->Count(), int(N));
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), qsizetype(N));
    for (size_t i = 0; i < N; ++i) {
        const MenuEntry& e = entries[i];
        SCOPED_TRACE(e.name);
        const fw::MenuItem* item = menu->Item(int(i));
        EXPECT_EQ(item->Name(), QLatin1String(e.name));
        EXPECT_EQ(item->Text(), QLatin1String(e.text));
        EXPECT_EQ(item->KeyboardShortcut(), QLatin1String(e.shortcut));
        EXPECT_TRUE(item->AutoEnable());
        EXPECT_EQ(item->Count(), 0);
        EXPECT_EQ(dynamic_cast<const fw::QuitMenuItem*>(item) != nullptr, e.quitItem);
        // Model items and Qt actions are matched by position. Name and text are compared only on
        // actions that are not separators, while the shortcut is compared on all of them, an empty
        // one included.
        const QAction* action = actions[qsizetype(i)];
        EXPECT_EQ(action->isSeparator(), item->isSeparator());
        if (!action->isSeparator()) {
            EXPECT_EQ(action->objectName(), QLatin1String(e.name));
            EXPECT_EQ(action->text(), QLatin1String(e.text));
        }
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(e.qtShortcut)));
    }
}

TEST_F(Shell, OneMenuBarServesTheApplicationAndTheMainWindow)
{
    bool checked = false;
    EXPECT_EQ(run([&] {
                  ASSERT_NE(fw::appObject(), nullptr);
                  Window1* w = mainWindow();
                  ASSERT_NE(w, nullptr);
                  ASSERT_TRUE(MenuBar1::exists());
                  MenuBar1* bar = MenuBar1::instance();
                  // The application, the main window and MenuBar1::instance() must all be the same
                  // object, so there is one shared menu bar.
                  EXPECT_EQ(fw::appObject()->MenuBar(), bar);
                  EXPECT_EQ(w->MenuBar(), bar);
                  EXPECT_EQ(dynamic_cast<App*>(fw::appObject()) != nullptr, true);

                  ASSERT_EQ(bar->Count(), 2);
                  EXPECT_EQ(bar->Item(0)->Name(), QStringLiteral("FileMenu"));
                  EXPECT_EQ(bar->Item(0)->Text(), QStringLiteral("&File"));
                  EXPECT_EQ(bar->Item(1)->Name(), QStringLiteral("EditMenu"));
                  EXPECT_EQ(bar->Item(1)->Text(), QStringLiteral("&Edit"));
                  for (const fw::MenuItem* top : {bar->Item(0), bar->Item(1)}) {
                      EXPECT_TRUE(top->KeyboardShortcut().isEmpty());
                      EXPECT_TRUE(top->AutoEnable());
                  }

                  QMenuBar* shown = w->qtMenuBar();
                  ASSERT_NE(shown, nullptr);
                  EXPECT_TRUE(shown->isVisible());
                  // The content lies under the menu bar, not behind it.
                  EXPECT_GE(w->content()->y(), shown->height());
                  ASSERT_EQ(shown->actions().size(), 2);
                  EXPECT_EQ(shown->actions()[0]->text(), QStringLiteral("&File"));
                  EXPECT_EQ(shown->actions()[1]->text(), QStringLiteral("&Edit"));
                  {
                      SCOPED_TRACE("File");
                      // The model menu is looked up by name, and the Qt menu by the position of
                      // its action in the window's menu bar.
                      expectMenu(bar->Child(QStringLiteral("FileMenu")), shown->actions()[0]->menu(), kFileMenu);
                  }
                  {
                      SCOPED_TRACE("Edit");
                      expectMenu(bar->Child(QStringLiteral("EditMenu")), shown->actions()[1]->menu(), kEditMenu);
                  }
                  checked = true;
                  fw::Quit(0);
              }),
              0);
    EXPECT_TRUE(checked);
}

} // namespace
