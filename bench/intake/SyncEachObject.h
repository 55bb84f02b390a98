#pragma once
// The environment that makes storescp as durable as the storage control's gates:
// the bench's preloaded library (SyncBeforeAnswer.cpp) syncs each file storescp
// writes under `folder`, then its folder, before the object's answer goes out.

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

namespace bench {

inline QProcessEnvironment SyncEachObjectEnvironment(const QString& folder)
{
    QProcessEnvironment env;
    env.insert("LD_PRELOAD", SYNC_BEFORE_ANSWER_LIBRARY);
    env.insert("SYNC_BEFORE_ANSWER_DIR", folder);
    return env;
}

}  // namespace bench
