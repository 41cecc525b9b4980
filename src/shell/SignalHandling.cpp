/*
 * Moves termination signals out of the handler through a non-blocking pipe: the handler writes the
 * signal number as one byte, and a notifier on the read end hands it to the callback from the
 * event loop.
 */
#include "shell/SignalHandling.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quenbrook {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    // The interrupted code may be about to read errno, so the write must leave it unchanged.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool notifierInstalled = false;

}  // namespace

void SignalHandling::catchEarly() {
    if (signalPipe[0] != -1) {
        return;
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

void SignalHandling::install(std::function<void(int)> onTerminate) {
    catchEarly();
    if (signalPipe[0] == -1 || notifierInstalled) {
        return;
    }
    notifierInstalled = true;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onTerminate = std::move(onTerminate)] {
        unsigned char byte = 0;
        // Reads until the pipe is empty, since one activation can stand for several waiting
        // signals.
        while (::read(signalPipe[0], &byte, 1) == 1) {
            onTerminate(byte);
        }
    });
}

}  // namespace quenbrook
