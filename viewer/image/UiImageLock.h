#pragma once
// Holds ImageLock() on the user-interface thread without ever blocking it: while a
// worker holds the lock (it may be waiting for this thread to answer a message it
// sent) the thread's posted calls and events are served and the lock is tried
// again. Use only on the user-interface thread; released by the destructor.

#include "viewer/image/ImageLock.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

class UiImageLock {
public:
    UiImageLock()
    {
        const bool pump = QCoreApplication::instance() &&
                          QThread::currentThread() == QCoreApplication::instance()->thread();
        while (!ImageLock().try_lock()) {
            if (pump) {
                // The holder's sent call may sit in the queue behind the event this
                // thread is handling now: processEvents alone does not deliver such
                // calls until something new is posted, so they are sent here first.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            } else {
                QThread::yieldCurrentThread();
            }
        }
    }
    ~UiImageLock() { ImageLock().unlock(); }
    UiImageLock(const UiImageLock&) = delete;
    UiImageLock& operator=(const UiImageLock&) = delete;
};
