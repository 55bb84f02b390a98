/*
 * Holds the image library's one recursive mutex, created on first call.
 */
#include "viewer/image/ImageLock.h"

std::recursive_mutex& ImageLock() {
    static std::recursive_mutex mutex;
    return mutex;
}
