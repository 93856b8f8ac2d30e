#include "framework/application.h"

#include "framework/core/nil.h"
#include "framework/window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace fw {
namespace {

Application* g_app = nullptr;
std::function<void(const QString&)> g_msgBoxHook;
std::vector<FileType*> g_fileTypes;
int g_quitCode = 0;
bool g_running = false;      // the application's event loop runs
bool g_quitPending = false;  // Quit came before that loop ran
int g_handlerDepth = 0;
// Actions waiting for the handler at that depth to return.
std::vector<std::pair<int, std::function<void()>>> g_afterHandler;
// The windows of the handlers running now, outermost first.
std::vector<QPointer<QWidget>> g_handlerWindows;

void runActionsAfterDepth(int depth)
{
    // An action may queue more (a window shown may run code); take them in
    // order, one at a time.
    for (;;) {
        auto it = std::find_if(g_afterHandler.begin(), g_afterHandler.end(),
                               [depth](const auto& entry) { return entry.first > depth; });
        if (it == g_afterHandler.end())
            return;
        const std::function<void()> action = std::move(it->second);
        g_afterHandler.erase(it);
        action();
    }
}

} // namespace

void _RuntimeRegisterAppObject(Application* app)
{
    g_app = app;
}

Application* appObject()
{
    return g_app;
}

void _RunFrameworkInitialization(const std::function<void()>& startup)
{
    g_quitCode = 0;
    g_quitPending = false;
    startup();
}

int _RuntimeRun()
{
    // A Quit given during start-up (in a modal window, or while a long loop
    // served events) ends the run as soon as it would begin.
    if (g_quitPending) {
        g_quitPending = false;
        return g_quitCode;
    }
    g_running = true;
    const int status = QApplication::exec();
    g_running = false;
    return status != 0 ? status : g_quitCode;
}

void Quit(int code)
{
    g_quitCode = code;
    // Qt forgets an exit asked for before its main loop has started.
    if (!g_running)
        g_quitPending = true;
    QCoreApplication::exit(code);
}

namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal)
{
    // Only what is safe in a signal handler: the event loop hears of it
    // through the pipe, and the next such signal takes its default action.
    std::signal(signal, SIG_DFL);
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        Quit(0);
    });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal ignored from the start (nohup, a background job) stays so.
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

void _UnhandledException(const std::exception_ptr& error)
{
    QString what = QStringLiteral("an unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const NilObjectException&) {
        what = QStringLiteral("NilObjectException");
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    MsgBox(QStringLiteral("An exception was not handled: %1.").arg(what));
}

void dispatch(const std::function<void()>& handler)
{
    ++g_handlerDepth;
    try {
        // A copy: a handler may rebind the control event it was called from.
        const std::function<void()> call = handler;
        call();
    } catch (...) {
        _UnhandledException(std::current_exception());
    }
    --g_handlerDepth;
    try {
        runActionsAfterDepth(g_handlerDepth);
    } catch (...) {
        _UnhandledException(std::current_exception());
    }
}

void dispatch(const QObject* source, const std::function<void()>& handler)
{
    const QObject* o = source;
    while (o && !o->isWidgetType())
        o = o->parent();
    g_handlerWindows.emplace_back(o ? static_cast<const QWidget*>(o)->window() : nullptr);
    dispatch(handler);
    g_handlerWindows.pop_back();
}

QWidget* handlerWindow()
{
    for (auto it = g_handlerWindows.rbegin(); it != g_handlerWindows.rend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

QWidget* dialogOwner(const QWidget* except)
{
    for (QWidget* w : {handlerWindow(), QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (w && w != except && w->isVisible())
            return w->window();
    return nullptr;
}

bool handlerRunning()
{
    return g_handlerDepth > 0;
}

void whenHandlerReturns(std::function<void()> action)
{
    if (g_handlerDepth == 0) {
        action();
        return;
    }
    g_afterHandler.emplace_back(g_handlerDepth, std::move(action));
}

void MsgBox(const QString& text)
{
    // A dialog of the window whose handler speaks (the nearest on screen);
    // windows still waiting to show are mapped first, so that it has one to
    // belong to and is not covered by one mapped later.
    Window::showWaitingWindows();
    if (g_msgBoxHook) {
        g_msgBoxHook(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    dialogOwner());
    box.exec();
}

std::function<void(const QString&)> setMsgBoxHook(std::function<void(const QString&)> hook)
{
    auto old = std::move(g_msgBoxHook);
    g_msgBoxHook = std::move(hook);
    return old;
}

FileType::~FileType()
{
    std::erase(g_fileTypes, this);
}

QString FileType::toString()
{
    if (!m_registered) {
        m_registered = true;
        g_fileTypes.push_back(this);
    }
    return m_name;
}

QStringList registeredFileTypes()
{
    QStringList names;
    for (const FileType* t : g_fileTypes)
        names << t->Name();
    return names;
}

const FileType* findFileType(const QString& name)
{
    for (const FileType* t : g_fileTypes)
        if (t->Name().compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

} // namespace fw
